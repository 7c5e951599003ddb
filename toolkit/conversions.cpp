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

Text TraditionalToSimplified(std::string_view gbk)
{
    const std::string utf8 = codepage::convert(asText(gbk), codepage::Gbk, codepage::Utf8);
    return codepage::convert(chinese_script::toSimplifiedUtf8(utf8), codepage::Utf8, codepage::Gbk);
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
