// The stand-in's "notice" scenario section (testing/standin/notice_endpoints.cpp) for
// tests and benchmarks.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tess::testing {

// A JSON string literal. Bytes 0x80 and above are written as the characters U+0080..U+00FF
// (the stand-in's byte form) when `asBytes`, else passed through as UTF-8.
inline std::string jsonLiteral(std::string_view text, bool asBytes)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || (asBytes && u >= 0x80)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct NoticePage
{
    // Page 1: UTF-8 text; page 2: GBK bytes. nullopt: the page carries no markers.
    std::optional<std::string> record = std::nullopt;
    // The whole page instead, as bytes.
    std::optional<std::string> body = std::nullopt;
    long long padBytes = 0;
    int status = 200;
};

inline std::string noticePageJson(const NoticePage &page, bool recordAsBytes)
{
    std::string json = "{\"status\":" + std::to_string(page.status) +
                       ",\"padBytes\":" + std::to_string(page.padBytes);
    if (page.record) {
        json += ",\"record\":" + jsonLiteral(*page.record, recordAsBytes);
    }
    if (page.body) {
        json += ",\"body\":" + jsonLiteral(*page.body, true);
    }
    return json + "}";
}

// {"notice":{"page1":..,"page2":..}}
inline std::string noticeScenario(const NoticePage &page1, const NoticePage &page2 = {})
{
    return "{\"notice\":{\"page1\":" + noticePageJson(page1, false) +
           ",\"page2\":" + noticePageJson(page2, true) + "}}";
}

// The addresses of the two pages on the stand-in at `baseUrl`.
inline std::string noticeUrl1(const std::string &baseUrl)
{
    return baseUrl + "/w2/blogDetail.do?hostID=1301&blogId=2013";
}
inline std::string noticeUrl2(const std::string &baseUrl)
{
    return baseUrl + "/home.php?mod=space&uid=1301&do=blog&id=2013";
}

} // namespace tess::testing
