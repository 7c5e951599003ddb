// Character-set conversions between the program's GBK texts and the code pages the
// outside world answers in. Every result is new; nothing is rejected.
#pragma once

#include "platform/text.h"

namespace tess {

Text Utf8ToGbk(std::string_view utf8);
Text GbkToUtf8(std::string_view gbk);
// Big5 to GBK with traditional characters replaced by simplified ones.
Text Big5ToGbkSimplified(std::string_view big5);
Text Big5ToGbk(std::string_view big5);
Text TraditionalToSimplified(std::string_view gbk);

// Text in `codePage` to UTF-16 bytes (little-endian), the zero unit included.
ByteArray MultiByteToUtf16(std::string_view text, int codePage = 65001);
// UTF-16 bytes ending with a zero unit to text in `codePage` (0: the ANSI code page).
Text Utf16ToMultiByte(std::string_view utf16, int codePage = 0);

ByteArray ZeroBytes(int count);
Text SpaceText(int count);

} // namespace tess
