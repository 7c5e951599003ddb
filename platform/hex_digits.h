// Hexadecimal digits of the escapes in UTF-16 text (\xHH, \uHHHH, %XX, %uXXXX).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tess::hex {

// The value of a hexadecimal digit of either case, or -1.
constexpr int digitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}

// The value of `count` hexadecimal digits at `pos`, when all of them are there.
constexpr std::optional<char32_t> valueAt(std::u16string_view s, std::size_t pos, std::size_t count)
{
    if (pos > s.size() || count > s.size() - pos) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const int digit = digitValue(s[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

} // namespace tess::hex
