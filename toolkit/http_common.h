// What the synchronous and the threaded request share: the default header lines, the
// completed address, the raw-header buffer, the answer's cookies and the conversions.
// Internal to the toolkit's two request routines.
#pragma once

#include "platform/internet.h"
#include "toolkit/http_types.h"

#include <functional>

namespace tess::http {

inline constexpr std::string_view AcceptLine =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
inline constexpr std::string_view AcceptLanguageLine = "Accept-Language: zh-cn\r\n";
inline constexpr std::string_view ContentTypeLine =
    "Content-Type: application/x-www-form-urlencoded\r\n";
inline constexpr int RawHeaderBufferSize = 2048;

Text refererLine(std::string_view url);
Text contentLengthLine(std::size_t bodySize);
Text cookieLine(std::string_view cookies);

// "http://" in front unless the address begins with "http://" or "https://", case included.
Text completeUrl(std::string_view url);
bool isSecureUrl(std::string_view url);

// Reads the body to its end in chunks of `chunkSize`, calling `beforeRead` (may be empty)
// before every read.
ByteArray readBody(internet::Request &request, std::size_t chunkSize,
                   const std::function<void()> &beforeRead = {});

// The final answer's header block, or 2048 spaces when none arrived or it does not fit.
Text rawHeaderText(const internet::Request &request);

// Puts every Set-Cookie line of the raw headers into the cookie store under
// "http://" + host, and gives the lines' "name=value;" pairs in their order.
CookieText storeAnswerCookies(std::string_view rawHeaders, std::string_view host);

ByteArray convertResponse(ByteArray body, ResponseConversion conversion);

} // namespace tess::http
