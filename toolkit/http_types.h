// The values that the two request routines take and give.
#pragma once

#include "platform/text.h"

#include <cstdint>

namespace tess {

// 0 GET, 1 POST. Kept as the 32-bit number callers pass, since each routine has its own
// rule for other values.
using HttpMethod = std::int32_t;
inline constexpr HttpMethod HttpMethodGet = 0;
inline constexpr HttpMethod HttpMethodPost = 1;

// 1 UTF-8 to GBK, 2 Big5 to simplified GBK; any other value leaves the bytes as received.
using ResponseConversion = std::int32_t;
inline constexpr ResponseConversion NoConversion = 0;
inline constexpr ResponseConversion ConvertFromUtf8 = 1;
inline constexpr ResponseConversion ConvertFromBig5 = 2;

// "name=value" pairs as a Cookie line carries them.
using CookieText = Text;

} // namespace tess
