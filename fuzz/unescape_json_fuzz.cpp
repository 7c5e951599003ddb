// JSON unescaping and URL encoding of arbitrary bytes.
#include "toolkit/url_encoding.h"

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

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    const tess::Text decoded = tess::UnescapeJsonUnicode(input);
    check(decoded.find('\0') == tess::Text::npos);

    const tess::Text encoded = tess::UrlEncodeUtf8(input, size % 2 == 0);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        check(c > 0x20 && c < 0x7F);
        if (c == '%') {
            check(i + 2 < encoded.size() && isUpperHex(encoded[i + 1]) &&
                  isUpperHex(encoded[i + 2]));
        }
    }
    return 0;
}
