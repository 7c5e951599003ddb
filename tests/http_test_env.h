// Shared by the HTTP tests: one stand-in service per test program, and a cookie store
// file of the test's own so no test reads or writes the program folder's cookies.
#pragma once

#include "platform/cookie_store.h"
#include "platform/internet.h"
#include "testing/support/standin.h"
#include "testing/support/standin_bodies.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tess::testing {

inline StandIn &sharedStandIn()
{
    static const auto standin = std::make_unique<StandIn>();
    return *standin;
}

inline std::string standinUrl(std::string_view path)
{
    return std::string(sharedStandIn().url(std::string(path)));
}

// The raw headers of a request that got no header block, or one too long for them.
inline const std::string NoHeaderBlock(2048, ' ');

class HttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_cookieFile = std::filesystem::path(m_folder.path().toStdString()) / "cookies.txt";
        cookies::CookieStore::instance()->setFilePath(m_cookieFile);
    }

    // A cookie of the store by name, for the stand-in's host.
    static std::optional<cookies::Cookie> storedCookie(std::string_view name)
    {
        for (const auto &cookie : cookies::CookieStore::instance()->list()) {
            if (cookie.name == name && cookie.domain == "127.0.0.1") {
                return cookie;
            }
        }
        return std::nullopt;
    }

    QTemporaryDir m_folder;
    std::filesystem::path m_cookieFile;
};

// The header lines of a request that /echo gave back, in their order.
inline std::vector<std::string> echoedHeaderLines(std::string_view echo)
{
    std::vector<std::string> lines;
    const auto end = echo.find("\r\n\r\n");
    std::string_view block = echo.substr(0, end);
    std::size_t start = 0;
    while (start <= block.size()) {
        const auto next = block.find("\r\n", start);
        lines.emplace_back(
            block.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos) {
            break;
        }
        start = next + 2;
    }
    return lines;
}

// The names of the echoed header lines, in their order (the request line left out).
inline std::vector<std::string> echoedHeaderNames(std::string_view echo)
{
    std::vector<std::string> names;
    const auto lines = echoedHeaderLines(echo);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        names.push_back(lines[i].substr(0, lines[i].find(':')));
    }
    return names;
}

// What each conversion makes of the stand-in's fixed bodies.
struct ConversionCase
{
    const char *path;
    int conversion;
    std::string expected;
};

inline std::vector<ConversionCase> conversionCases()
{
    return {
        {"/utf8", 1, std::string(kUtf8BodyAsGbk)},
        {"/big5", 2, std::string(kBig5BodyAsSimplifiedGbk)},
        {"/zero", 1, "abc"},
        {"/zero", 2, "abc"},
        {"/zero", 0, std::string(kZeroBody)},
        {"/zero", 7, std::string(kZeroBody)},
    };
}

// A shorter limit for a whole answer while it lives, so that a dripping server is cut
// off in well under a second instead of minutes.
class ShortAnswerTimeLimit
{
public:
    explicit ShortAnswerTimeLimit(std::chrono::milliseconds limit)
    {
        internet::setAnswerTimeLimit(limit);
    }
    ~ShortAnswerTimeLimit() { internet::setAnswerTimeLimit({}); }
    ShortAnswerTimeLimit(const ShortAnswerTimeLimit &) = delete;
    ShortAnswerTimeLimit &operator=(const ShortAnswerTimeLimit &) = delete;
};

// Servers that never stand still long enough to be given up on: each sends its answer a
// few bytes at a time, the body alone or the head too, and takes seconds to finish.
struct DripCase
{
    const char *name;
    const char *path;
    std::size_t bodySize;
    bool headArrives;
};

inline constexpr DripCase DripCases[] = {
    {"Body", "/drip?bytes=2&ms=200&size=60", 60, true},
    {"HeadAndBody", "/drip?bytes=4&ms=200&size=20&head=1", 20, false},
};

inline std::string echoedBody(std::string_view echo)
{
    const auto end = echo.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string() : std::string(echo.substr(end + 4));
}

} // namespace tess::testing
