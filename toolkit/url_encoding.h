// Form values for the service's posts, and the \u escapes of its JSON answers.
#pragma once

#include "platform/text.h"

namespace tess {

// The text's UTF-8 bytes percent-encoded ("%" and two upper-case hexadecimal digits).
// With keepSafe on, the bytes "," "-" "." "/", the digits and the ASCII letters pass
// unchanged. The calling thread's pending events are processed after each byte.
Text UrlEncodeUtf8(std::string_view text, bool keepSafe = false);

// Decodes a text cut out of a JSON answer: backslash escapes, \uXXXX, %uXXXX and %XX.
// Characters GBK cannot hold become "?". A text that is no valid single-quoted script
// literal once prepared (a lone CR or LF inside, a backslash at its end) gives the
// empty text.
Text UnescapeJsonUnicode(std::string_view text);

} // namespace tess
