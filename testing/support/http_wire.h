// Reading HTTP heads as they stand on the wire; shared by the stand-in service and the
// test side, header-only so the service needs no test library.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tess::testing {

// Header lines in wire order and spelling: name, value without surrounding blanks.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The first header of that name (any case).
inline std::optional<std::string> findHeader(const HeaderLines &headers, std::string_view name)
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

struct SplitHead
{
    std::string firstLine;          // request or status line
    std::vector<std::string> lines; // the header lines as sent, without CR LF
    HeaderLines headers;            // the same, split at their first ":"
};

// Splits a head (without its closing blank line) at CR LF.
inline SplitHead splitHead(std::string_view head)
{
    SplitHead split;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart <= head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = head.size();
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            split.firstLine = line;
            first = false;
            continue;
        }
        split.lines.emplace_back(line);
        const std::size_t colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        split.headers.emplace_back(line.substr(0, colon), value);
    }
    return split;
}

} // namespace tess::testing
