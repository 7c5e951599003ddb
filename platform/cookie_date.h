// A cookie's Expires date read as RFC 6265 (5.1.1) reads it, the way browsers read it:
// tokens in any order, two-digit years 70-99 in the 1900s and 0-69 in the 2000s, and a
// date that does not exist is no date.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tess::cookies {

// Seconds since 1970 (UTC, negative before it) of a date such as
// "Thu, 01-Jan-70 00:00:01 GMT"; nothing when the text is no cookie date.
std::optional<std::int64_t> parseCookieDate(std::string_view text);

} // namespace tess::cookies
