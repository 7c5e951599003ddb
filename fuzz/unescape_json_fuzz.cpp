// JSON unescaping and URL encoding of arbitrary bytes; and whatever GBK pair stands
// before it, the text behind the pair is encoded and decoded the same.
#include "toolkit/conversions.h"
#include "toolkit/url_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>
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

// A GBK lead byte and trail byte made from any two bytes.
std::string gbkPair(unsigned char a, unsigned char b)
{
    const int t = b % 190; // 0x40-0x7E and 0x80-0xFE
    return {static_cast<char>(0x81 + a % 126),
            static_cast<char>(t < 63 ? 0x40 + t : 0x80 + t - 63)};
}

void checkTextBehindAPair(const std::string &pair)
{
    // 美丽 and a comma behind the pair.
    const std::string meiLi = "\xC3\xC0\xC0\xF6,";
    check(tess::UrlEncodeUtf8(pair + meiLi, true) ==
          tess::UrlEncodeUtf8(pair, true) + tess::UrlEncodeUtf8(meiLi, true));
    // The pair alone as the script's decoding gives it, then the escape behind it. "’"
    // (A1 AF) comes back as an apostrophe and stands for itself only alone.
    if (pair != "\xA1\xAF") {
        check(tess::UnescapeJsonUnicode(pair + "\\u7f8e!") ==
              tess::Utf8ToGbk(tess::GbkToUtf8(pair)) + "\xC3\xC0!");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    if (size >= 2) {
        checkTextBehindAPair(gbkPair(data[0], data[1]));
    }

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
