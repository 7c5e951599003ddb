// Every code-page direction over arbitrary bytes, and the properties that hold whatever
// the bytes: GBK and Big5 decode every lead byte with a trail byte as one character, so
// what stands behind a pair decodes the same whatever the pair, and a text made of
// characters the code page maps comes back byte for byte.
#include "toolkit/conversions.h"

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

constexpr int Gbk = 936;
constexpr int Big5 = 950;

// The UTF-16 array without its zero unit.
std::string unitsOf(std::string_view text, int codePage)
{
    std::string bytes = tess::MultiByteToUtf16(text, codePage);
    bytes.resize(bytes.size() - 2);
    return bytes;
}

// A lead byte and a trail byte the code page allows, made from any two bytes.
std::string pairFrom(unsigned char a, unsigned char b, int codePage)
{
    const auto lead = static_cast<char>(0x81 + a % 126);
    if (codePage == Gbk) {
        // 0x40-0x7E and 0x80-0xFE: 190 trail bytes.
        const int t = b % 190;
        return {lead, static_cast<char>(t < 63 ? 0x40 + t : 0x80 + (t - 63))};
    }
    // 0x40-0x7E and 0xA1-0xFE: 157 trail bytes.
    const int t = b % 157;
    return {lead, static_cast<char>(t < 63 ? 0x40 + t : 0xA1 + (t - 63))};
}

// Text of pairs and ASCII made from the input: a byte below 0x80 stands for itself, any
// other byte and the one behind it for a pair. Every character of it, taken alone,
// converts to UTF-16 and back to what the whole text gives in its place.
void checkPairsAreCharacters(std::string_view input, int codePage)
{
    std::string text;
    std::string expectedUnits;
    std::string expectedBack;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        std::string character;
        if (byte == 0) {
            continue;
        }
        if (byte < 0x80) {
            character.assign(1, static_cast<char>(byte));
        } else if (i + 1 < input.size()) {
            character = pairFrom(byte, static_cast<unsigned char>(input[++i]), codePage);
        } else {
            break;
        }
        const std::string units = unitsOf(character, codePage);
        check(units.size() == 2); // one character, one unit
        const std::string back = tess::Utf16ToMultiByte(units + std::string(2, '\0'), codePage);
        // A character the code page maps comes back as itself (Big5 holds a few
        // characters twice: those come back as a pair that decodes the same); an
        // unmapped pair is one "?".
        if (units == std::string("?\0", 2)) {
            check(back == "?");
        } else {
            check(back == character || (codePage == Big5 && unitsOf(back, codePage) == units));
        }
        text += character;
        expectedUnits += units;
        expectedBack += back;
        ++characters;
    }
    const std::string units = unitsOf(text, codePage);
    check(units.size() == 2 * characters);
    check(units == expectedUnits);
    check(tess::Utf16ToMultiByte(units + std::string(2, '\0'), codePage) == expectedBack);
    if (codePage == Gbk) {
        // Valid GBK goes to UTF-8 and comes back the same.
        check(tess::Utf8ToGbk(tess::GbkToUtf8(expectedBack)) == expectedBack);
        check(tess::TraditionalToSimplified(text).size() == text.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));

    for (const int codePage : {0, Gbk, Big5, 65001}) {
        const tess::ByteArray utf16 = tess::MultiByteToUtf16(input, codePage);
        check(utf16.size() >= 2 && utf16.size() % 2 == 0);
        check(utf16[utf16.size() - 1] == 0 && utf16[utf16.size() - 2] == 0);
        const tess::Text back = tess::Utf16ToMultiByte(utf16, codePage);
        check(back.find('\0') == tess::Text::npos);
        // What a decoded text encodes to decodes to the same text.
        check(tess::MultiByteToUtf16(back, codePage) == utf16);
        // Raw bytes taken as UTF-16 as well.
        check(tess::Utf16ToMultiByte(input, codePage).find('\0') == tess::Text::npos);
    }

    // Whatever stands before it, a text that begins with a byte that is no trail byte
    // decodes the same: no pair reaches over into it.
    for (const int codePage : {Gbk, Big5}) {
        const std::string_view tail = "<\xD6\xD0\xC3\xC0>";
        check(unitsOf(std::string(text) + std::string(tail), codePage) ==
              unitsOf(text, codePage) + unitsOf(tail, codePage));
        checkPairsAreCharacters(input, codePage);
    }

    // Once made GBK, a text survives the way to UTF-8 and back.
    const tess::Text gbk = tess::Utf8ToGbk(input);
    check(tess::Utf8ToGbk(tess::GbkToUtf8(gbk)) == gbk);

    check(tess::Big5ToGbk(input).find('\0') == tess::Text::npos);
    // The simplified text keeps the length of the text.
    const tess::Text simplified = tess::TraditionalToSimplified(input);
    check(simplified.size() == text.size());
    check(simplified.find('\0') == tess::Text::npos);
    check(tess::Big5ToGbkSimplified(input).find('\0') == tess::Text::npos);
    return 0;
}
