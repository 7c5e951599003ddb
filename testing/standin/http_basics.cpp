// Plain HTTP behaviour that the request routines are tested against: cookies, redirects,
// statuses, awkward bodies and broken answers (the waiting ones are answered by the
// wire front).
#include "testing/standin/service.h"
#include "testing/support/standin_bodies.h"

#include <algorithm>
#include <httplib.h>

namespace tess::standin {

namespace {

using testing::bigBodyByte;

// Answers the plain HTTP cases that client tests need, each shaped by query parameters read
// through numberParam. Cookies come from repeated "c" values, and redirects take their code and
// target from the query. Header and body sizes are clamped so that a test cannot ask for unbounded
// output. Large bodies are streamed from a position-based byte pattern, and /drop breaks off
// partway through its body.
long long numberParam(const httplib::Request &req, const char *name, long long fallback)
{
    // An absent parameter gives the fallback, and so does one that std::stoll rejects; a value
    // such as "12abc" still parses as 12.
    if (!req.has_param(name))
        return fallback;
    try {
        return std::stoll(req.get_param_value(name));
    } catch (const std::exception &) {
        return fallback;
    }
}

void setCookies(const httplib::Request &req, httplib::Response &res)
{
    // Each repeated "c" value becomes a Set-Cookie header of its own, so "?c=a=1&c=b=2" sets two
    // cookies.
    const std::size_t count = req.get_param_value_count("c");
    for (std::size_t i = 0; i < count; ++i)
        res.set_header("Set-Cookie", req.get_param_value("c", i));
    res.set_content("ok", "text/plain");
}

void redirect(const httplib::Request &req, httplib::Response &res)
{
    const long long code = numberParam(req, "code", 302);
    // Only 301, 303, 307 and 308 are kept. Any other code, including 304 or a missing one, answers
    // 302.
    res.status =
        code == 301 || code == 303 || code == 307 || code == 308 ? static_cast<int>(code) : 302;
    // A missing "to" parameter gives an empty Location header.
    res.set_header("Location", req.get_param_value("to"));
    const std::size_t cookies = req.get_param_value_count("c");
    for (std::size_t i = 0; i < cookies; ++i)
        res.set_header("Set-Cookie", req.get_param_value("c", i));
    res.set_content("moved", "text/plain");
}

void bigHeaders(const httplib::Request &req, httplib::Response &res)
{
    const long long wanted = std::clamp(numberParam(req, "bytes", 4096), 0LL, 16LL * 1024 * 1024);
    const std::string filler(100, 'x');
    long long written = 0;
    for (int k = 1; written < wanted; ++k) {
        const std::string name = "X-Filler-" + std::to_string(k);
        res.set_header(name, filler);
        // Each header is counted as name, ": ", value and CRLF. For the default of 4096, nine
        // 114-byte headers and then 115-byte ones reach 4131 at X-Filler-36, so the total can
        // overshoot "bytes". With bytes=0, no filler header is sent.
        written += static_cast<long long>(name.size() + 2 + filler.size() + 2);
    }
    res.set_content("big", "text/plain");
}

void status(const httplib::Request &req, httplib::Response &res)
{
    // Clamping keeps every status at three digits; without "code" the answer is 200, and the body
    // echoes "body".
    res.status = static_cast<int>(std::clamp(numberParam(req, "code", 200), 100LL, 999LL));
    res.set_content(req.get_param_value("body"), "text/plain");
}

// Sends the pattern from `offset`, at most 64 KiB per call.
bool sendPattern(std::size_t offset, std::size_t length, httplib::DataSink &sink)
{
    std::string block(std::min<std::size_t>(length, 64 * 1024), '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = bigBodyByte(offset + i);
    return sink.write(block.data(), block.size());
}

void big(const httplib::Request &req, httplib::Response &res)
{
    const auto mebibytes =
        static_cast<std::size_t>(std::clamp(numberParam(req, "mb", 1), 0LL, 4096LL));
    res.set_content_provider(mebibytes * 1024 * 1024, "application/octet-stream", sendPattern);
}

// Announces more than it sends; refusing the second block makes the library drop the
// connection.
void drop(const httplib::Request &, httplib::Response &res)
{
    res.set_content_provider(testing::kDropAnnouncedLength, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                 return offset == 0 &&
                                        sendPattern(0, testing::kDropSentLength, sink);
                             });
}

} // namespace

void addHttpBasics(httplib::Server &server)
{
    // Redirects and statuses also answer POST, so a test can follow a redirect or read a status
    // after posting.
    server.Get("/setcookie", setCookies);
    server.Get("/redirect", redirect);
    server.Post("/redirect", redirect);
    server.Get("/status", status);
    server.Post("/status", status);
    server.Get("/zero", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(testing::kZeroBody), "application/octet-stream");
    });
    server.Get("/utf8", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(testing::kUtf8Body), "text/plain; charset=utf-8");
    });
    server.Get("/big5", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(testing::kBig5Body), "text/plain; charset=big5");
    });
    server.Get("/bigheaders", bigHeaders);
    server.Get("/drop", drop);
    server.Get("/big", big);
}

} // namespace tess::standin
