#include "toolkit/url_encoding.h"

#include "platform/codepage.h"
#include "platform/framework_ui.h"
#include "platform/hex_digits.h"
#include "toolkit/conversions.h"
#include "toolkit/gbk_literal.h"

#include <optional>
#include <string>

namespace tess {
namespace {

// "’" in GBK: stands in for apostrophes while the text is a single-quoted literal.
const Text RightSingleQuote = "’"_gbk;
// Stands in for CR LF pairs, which a script literal cannot hold.
constexpr std::string_view LinePlaceholder = "{$}";

bool passesUnencoded(unsigned char byte)
{
    return (byte >= 0x2C && byte <= 0x39) || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

// The value of `count` hexadecimal digits at `pos`, as one UTF-16 unit (at most four
// digits), when all of them are there.
std::optional<char16_t> hexValue(std::u16string_view s, std::size_t pos, std::size_t count)
{
    const auto value = hex::valueAt(s, pos, count);
    return value ? std::optional<char16_t>(static_cast<char16_t>(*value)) : std::nullopt;
}

bool isOctalDigit(char16_t c)
{
    return c >= u'0' && c <= u'7';
}

bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

// A legacy octal escape whose first digit is at `pos`: up to three digits from 0-3, up
// to two from 4-7. Advances `pos` past its last digit.
char16_t readOctalEscape(std::u16string_view s, std::size_t &pos)
{
    const std::size_t maxDigits = s[pos] <= u'3' ? 3 : 2;
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < maxDigits && pos < s.size() && isOctalDigit(s[pos])) {
        value = value * 8 + (s[pos] - u'0');
        ++pos;
        ++digits;
    }
    --pos;
    return static_cast<char16_t>(value);
}

// The character a backslash escape stands for; `pos` is at the character behind the
// backslash and is left at the escape's last character.
char16_t readEscape(std::u16string_view s, std::size_t &pos)
{
    // Each escape letter followed by the control character it stands for.
    static constexpr std::u16string_view singleEscapes = u"b\bf\fn\nr\rt\tv\v";
    const char16_t c = s[pos];
    for (std::size_t i = 0; i < singleEscapes.size(); i += 2) {
        if (singleEscapes[i] == c) {
            return singleEscapes[i + 1];
        }
    }
    if (c == u'x' || c == u'u') {
        const std::size_t digits = c == u'x' ? 2 : 4;
        if (const auto value = hexValue(s, pos + 1, digits)) {
            pos += digits;
            return *value;
        }
        return c;
    }
    return isOctalDigit(c) ? readOctalEscape(s, pos) : c;
}

// The value of a single-quoted script string literal whose body is `body`, or nothing
// when the body cannot stand between the quotes: a line terminator or an unescaped
// quote inside, or a backslash that would escape the closing quote.
std::optional<std::u16string> readStringLiteral(std::u16string_view body)
{
    std::u16string value;
    value.reserve(body.size());
    for (std::size_t pos = 0; pos < body.size(); ++pos) {
        const char16_t c = body[pos];
        if (isLineTerminator(c) || c == u'\'') {
            return std::nullopt;
        }
        if (c != u'\\') {
            value.push_back(c);
            continue;
        }
        if (++pos == body.size() || isLineTerminator(body[pos])) {
            return std::nullopt;
        }
        value.push_back(readEscape(body, pos));
    }
    return value;
}

// The script's unescape: %uXXXX gives that code unit, %XX that character; any other
// "%" stays.
std::u16string unescape(std::u16string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
        if (s[pos] == u'%') {
            if (pos + 1 < s.size() && s[pos + 1] == u'u') {
                if (const auto unit = hexValue(s, pos + 2, 4)) {
                    out.push_back(*unit);
                    pos += 5;
                    continue;
                }
            }
            if (const auto unit = hexValue(s, pos + 1, 2)) {
                out.push_back(*unit);
                pos += 2;
                continue;
            }
        }
        out.push_back(s[pos]);
    }
    return out;
}

// The decoding that the script line `var x='<prepared>'; return unescape(x);` performs;
// empty when that line would not run.
Text decodeAsScriptLiteral(std::string_view prepared)
{
    const auto literal = readStringLiteral(codepage::toUtf16(prepared, codepage::Gbk));
    if (!literal) {
        return Text();
    }
    return text::fromBytes(codepage::fromUtf16(unescape(*literal), codepage::Gbk));
}

} // namespace

Text UrlEncodeUtf8(std::string_view text, bool keepSafe)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const Text utf8 = GbkToUtf8(text);
    Text encoded;
    encoded.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (keepSafe && passesUnencoded(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hexDigits[byte >> 4]);
            encoded.push_back(hexDigits[byte & 0x0F]);
        }
        // Keeps a window of this thread responsive while a long text is encoded.
        ui::processPendingEvents();
    }
    return encoded;
}

Text UnescapeJsonUnicode(std::string_view text)
{
    Text prepared = text::replaceAll(text::fromBytes(text), "\r\n", LinePlaceholder);
    if (!prepared.empty() && prepared.front() == '\r') {
        prepared.erase(0, 1);
    }
    prepared = text::replaceAll(prepared, "\\u", "%u");
    prepared = text::replaceAll(prepared, "'", RightSingleQuote);

    const Text decoded = decodeAsScriptLiteral(prepared);
    return text::replaceAll(text::replaceAll(decoded, RightSingleQuote, "'"), LinePlaceholder,
                            "\r\n");
}

} // namespace tess
