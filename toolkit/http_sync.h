// The synchronous HTTP request and the address parts it connects with.
#pragma once

#include "toolkit/http_types.h"

#include <optional>

namespace tess {

// Sends one GET or POST on the calling thread and returns the answer's body, converted
// as `conversion` asks. `url` is trimmed and completed with "http://" in place; the
// default header lines are appended to `*headers` (left out: an empty text); `*rawHeaders`
// receives the answer's header block. A `method` other than 0 and 1 is refused with a
// message box. Pending events of the calling thread are dispatched before every read.
ByteArray HttpRequestSync(Text &url, std::optional<HttpMethod> method = std::nullopt,
                          const Text &proxy = {}, Text *headers = nullptr, const Text &body = {},
                          const CookieText &cookies = {}, ResponseConversion conversion = 0,
                          Text *rawHeaders = nullptr);

// The host, lower case, without scheme and port.
Text UrlHost(std::string_view address);
// The path with its query; "/" when there is none.
Text UrlPath(std::string_view address);
// The port of an http or scheme-less address: 80 when none is named, 0 for "https://".
std::int32_t UrlPort(std::string_view address);

} // namespace tess
