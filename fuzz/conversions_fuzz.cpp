// Every code-page direction over arbitrary bytes.
#include "toolkit/conversions.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    for (const int codePage : {0, 936, 950, 65001}) {
        const tess::ByteArray utf16 = tess::MultiByteToUtf16(input, codePage);
        check(utf16.size() >= 2 && utf16.size() % 2 == 0);
        check(utf16[utf16.size() - 1] == 0 && utf16[utf16.size() - 2] == 0);
        const tess::Text back = tess::Utf16ToMultiByte(utf16, codePage);
        check(back.find('\0') == tess::Text::npos);
        // Raw bytes taken as UTF-16 as well.
        check(tess::Utf16ToMultiByte(input, codePage).find('\0') == tess::Text::npos);
    }

    // Once made GBK, a text survives the way to UTF-8 and back.
    const tess::Text gbk = tess::Utf8ToGbk(input);
    check(tess::Utf8ToGbk(tess::GbkToUtf8(gbk)) == gbk);

    check(tess::Big5ToGbk(input).find('\0') == tess::Text::npos);
    check(tess::TraditionalToSimplified(input).find('\0') == tess::Text::npos);
    check(tess::Big5ToGbkSimplified(input).find('\0') == tess::Text::npos);
    return 0;
}
