// The values that the two request routines take and give.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <optional>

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

struct HttpRequestOptions
{
    Text url;
    HttpMethod method = HttpMethodGet;
    Text proxy;
    Text headers;
    // The synchronous request sends it up to its first zero byte, as a text.
    ByteArray body;
    CookieText cookies;
    ResponseConversion conversion = NoConversion;
    // Threaded request only: left out means 60 s and following redirects.
    std::optional<int> timeoutSeconds;
    std::optional<bool> allowRedirects;
};

struct HttpResponse
{
    ByteArray body;
    // At most 2047 bytes, or 2048 spaces when no header block arrived or it did not fit.
    Text rawHeaders;
    // Threaded request only: each cookie the answer set as "name=value;".
    CookieText returnedCookies;
};

} // namespace tess
