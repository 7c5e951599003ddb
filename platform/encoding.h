// The framework's encoding conversion: bytes from one character set to another by
// their iconv names, all or nothing.
#pragma once

#include "platform/text.h"

#include <string_view>

namespace tess::encoding {

// `bytes` in `from` converted to `to` (for example "UTF-8" to "GBK"). Any byte
// sequence that is invalid in `from`, cut off at the end, or that has no form in `to`
// empties the whole result; so does a character set iconv does not know.
ByteArray convertAllOrNothing(std::string_view bytes, const char *from, const char *to);

} // namespace tess::encoding
