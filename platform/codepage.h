// Code-page conversions over iconv, standing in for MultiByteToWideChar and
// WideCharToMultiByte. Nothing is rejected: input that is not valid in its code page is
// replaced, and a character the target code page cannot hold becomes "?".
#pragma once

#include <string>
#include <string_view>

namespace tess::codepage {

inline constexpr int Ansi = 0; // the system's ANSI code page: GBK
inline constexpr int Gbk = 936;
inline constexpr int Big5 = 950;
inline constexpr int Utf8 = 65001;

bool isKnown(int codePage);

// Bytes in `codePage` to UTF-16 units (no terminating zero unit). Invalid UTF-8 becomes
// U+FFFD, an invalid byte of another code page "?". Unknown code page: empty.
std::u16string toUtf16(std::string_view bytes, int codePage);

// UTF-16 units to `codePage`; characters it cannot hold, and lone surrogates, become "?".
// Unknown code page: empty.
std::string fromUtf16(std::u16string_view units, int codePage);

// toUtf16 then fromUtf16.
std::string convert(std::string_view bytes, int fromCodePage, int toCodePage);

} // namespace tess::codepage
