#include "toolkit/conversions.h"

#include "platform/chinese_script.h"
#include "platform/codepage.h"

namespace tess {
namespace {

// A conversion reads its input as a text: up to the first zero byte.
std::string_view asText(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

ByteArray toLittleEndianBytes(std::u16string_view units)
{
    ByteArray bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The units up to (not including) the first zero unit; an odd last byte is no unit.
std::u16string unitsUpToZero(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return units;
}

} // namespace

ByteArray MultiByteToUtf16(std::string_view text, int codePage)
{
    if (!codepage::isKnown(codePage)) {
        return ByteArray();
    }
    std::u16string units = codepage::toUtf16(asText(text), codePage);
    units.push_back(u'\0');
    return toLittleEndianBytes(units);
}

Text Utf16ToMultiByte(std::string_view utf16, int codePage)
{
    if (!codepage::isKnown(codePage)) {
        return Text();
    }
    return text::fromBytes(codepage::fromUtf16(unitsUpToZero(utf16), codePage));
}

Text Utf8ToGbk(std::string_view utf8)
{
    return codepage::convert(asText(utf8), codepage::Utf8, codepage::Gbk);
}

Text GbkToUtf8(std::string_view gbk)
{
    return codepage::convert(asText(gbk), codepage::Gbk, codepage::Utf8);
}

Text Big5ToGbk(std::string_view big5)
{
    return codepage::convert(asText(big5), codepage::Big5, codepage::Gbk);
}

// Character by character, as the system's mapping works: a character whose simplified
// form GBK cannot hold (or would hold in another number of bytes) stays as it is, and so
// does every byte that is no character, so the text keeps its length.
Text TraditionalToSimplified(std::string_view gbk)
{
    const std::string_view text = asText(gbk);
    const std::u16string original = codepage::toUtf16(text, codepage::Gbk);
    const std::u16string simplified = codepage::toUtf16(
        chinese_script::toSimplifiedUtf8(codepage::fromUtf16(original, codepage::Utf8)),
        codepage::Utf8);
    Text out;
    out.reserve(text.size());
    std::size_t pos = 0;  // in text
    std::size_t next = 0; // in simplified
    for (const char16_t unit : original) {
        if (next >= simplified.size()) {
            break;
        }
        // OpenCC maps character for character; a non-BMP form takes two units.
        const bool pair = next + 1 < simplified.size() && simplified[next] >= 0xD800 &&
                          simplified[next] <= 0xDBFF && simplified[next + 1] >= 0xDC00 &&
                          simplified[next + 1] <= 0xDFFF;
        const std::size_t length = codepage::characterLength(text, pos, codepage::Gbk);
        const std::string bytes = !pair && simplified[next] != unit
                                      ? codepage::encodeCharacter(simplified[next], codepage::Gbk)
                                      : std::string();
        out.append(bytes.size() == length ? std::string_view(bytes) : text.substr(pos, length));
        pos += length;
        next += pair ? 2 : 1;
    }
    // The dictionaries map character for character; should one ever not, the text is
    // better kept whole than misaligned.
    return pos == text.size() && next == simplified.size() ? out : Text(text);
}

Text Big5ToGbkSimplified(std::string_view big5)
{
    return TraditionalToSimplified(Big5ToGbk(big5));
}

ByteArray ZeroBytes(int count)
{
    return count <= 0 ? ByteArray() : ByteArray(static_cast<std::size_t>(count), '\0');
}

Text SpaceText(int count)
{
    return count <= 0 ? Text() : Text(static_cast<std::size_t>(count), ' ');
}

} // namespace tess
