// Code-page conversions standing in for MultiByteToWideChar and WideCharToMultiByte.
// Nothing is rejected: input that is not valid in its code page is replaced, and a
// character the target code page cannot hold becomes "?".
//
// GBK (936) and Big5 (950) are read as Windows reads them: a lead byte (0x81-0xFE)
// followed by a trail byte is one character, whatever the pair maps to; every other byte
// is a character of its own. So each character gives exactly one UTF-16 unit, and a pair
// the code page does not map (one "?") never swallows or garbles the text behind it. The
// user-defined areas of GBK (AAA1-AFFE, F8A1-FEFE, A140-A7A0) map to the private-use
// area as code page 936 maps them, and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tess::codepage {

inline constexpr int Ansi = 0; // the system's ANSI code page: GBK
inline constexpr int Gbk = 936;
inline constexpr int Big5 = 950;
inline constexpr int Utf8 = 65001;

bool isKnown(int codePage);

// Bytes in `codePage` to UTF-16 units (no terminating zero unit). Invalid UTF-8 becomes
// U+FFFD; an unmapped pair or an invalid byte of GBK or Big5 one "?". Unknown code
// page: empty.
std::u16string toUtf16(std::string_view bytes, int codePage);

// UTF-16 units to `codePage`; characters it cannot hold, and lone surrogates, become "?".
// Unknown code page: empty.
std::string fromUtf16(std::u16string_view units, int codePage);

// toUtf16 then fromUtf16.
std::string convert(std::string_view bytes, int fromCodePage, int toCodePage);

// The number of bytes of the character at `pos` as toUtf16 reads GBK or Big5 (1 or 2);
// 1 in the other code pages, 0 at or beyond the end.
std::size_t characterLength(std::string_view bytes, std::size_t pos, int codePage);

// True for a byte that begins a two-byte character of GBK or Big5 (0x81-0xFE); false in
// the other code pages. 0x80 (the euro sign in GBK) and 0xFF are characters of their own.
// Inline: text searches ask it for every byte.
constexpr bool isLeadByte(unsigned char byte, int codePage)
{
    const bool doubleByte = codePage == Ansi || codePage == Gbk || codePage == Big5;
    return doubleByte && byte >= 0x81 && byte <= 0xFE;
}

// The bytes of the one character `c` in GBK or Big5; empty when the code page cannot hold
// it (and for the other code pages).
std::string encodeCharacter(char32_t c, int codePage);

} // namespace tess::codepage
