// Starts the local stand-in service for a test and talks to it.
//
// The service (tessarine-standin) listens on 127.0.0.1 and answers, among others:
//   ANY /echo                      200 text/plain, the request exactly as it came on the wire
//   GET /setcookie?c=N%3DV&c=...   one Set-Cookie line per c (attributes allowed), body "ok"
//   GET /redirect?code=C&to=URL    301/302/303/307/308 to URL (absolute or a path), body
//                                  "moved", with one Set-Cookie line per c (POST too)
//   GET /status?code=N&body=TEXT   status N with that body (POST too)
//   GET /zero                      kZeroBody (7 bytes, a zero inside)
//   GET /utf8, GET /big5           kUtf8Body, kBig5Body
//   GET /slow?ms=N                 "slow" after N ms
//   GET /drip?bytes=B&ms=M&size=N  N body bytes ("d"), B at a time, M ms apart; with
//                                  head=1 the head comes that way too
//   GET /hang                      never answers; the connection stays open until the
//                                  client closes it or the service stops
//   GET /bigheaders?bytes=N        a header block of at least N bytes (X-Filler-k), body "big"
//   GET /drop                      announces kDropAnnouncedLength bytes, sends
//                                  kDropSentLength, closes
//   GET /big?mb=N                  N MiB of bigBodyByte()
//   GET /user/login, POST /user/login, GET /user/logout
//                                  the login page and logout (testing/standin/login_endpoints.cpp)
//   GET /barelf                    kBareLfAnswer: header lines ended by a bare LF
//   GET /trailers                  kTrailersAnswer: a chunked body with trailer fields
//   GET /cuthead                   kCutHeadAnswer: a header block that breaks off, closed
//   GET /w2/blogDetail.do?hostID=..&blogId=..     notice page 1 (UTF-8), scenario "notice"
//   GET /home.php?mod=space&uid=..&do=blog&id=..  notice page 2 (GBK), scenario "notice"
//                                  (testing/standin/notice_endpoints.cpp)
//   GET /forum-13-1.html, /tools/*.html, /tessarine/help.html, /tessarine/
//                                  the maker's pages at the demo's addresses, small UTF-8
//                                  pages (testing/standin/maker_endpoints.cpp)
//   GET /_control/requests         what it was sent, one JSON object per line (below)
//   GET /_control/records?kind=K   what its endpoint groups recorded of kind K, a JSON object
//                                  per line (for example the shares it was asked to create)
//   POST /_control/scenario        replaces the scenario it plays (a JSON object, one key per
//                                  endpoint group; testing/standin/scenario.h)
//   POST /_control/reset           forgets the requests and the records
// The shopping service is played at the root (testing/standin/service_endpoints.cpp, scenario
// section "service"): point ServiceBaseUrl at baseUrl() and ServiceRootUrl at url("/").
//   GET  /                         the home page; holds "设置账号" only with the login cookie
//   POST /aj/twitter/fetch         the goods id of the address in "url="
//   POST /aj/magazine/user_groups  the member's magazines, names as \u escapes
//   POST /aw/twitter/create        creates a share (recorded as kind "create")
// Every connection carries one request; every answer closes it.
#pragma once

#include "testing/support/http_wire.h"
#include "testing/support/standin_bodies.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tess::testing {

// One request the service received (control requests are not kept). The JSON form has
// "method", "target", "headers" ([name, value] pairs) and "body" (de-chunked), every
// byte written as one character U+0000..U+00FF.
struct RecordedRequest
{
    std::string method;
    std::string target;  // path and query as sent
    HeaderLines headers; // in wire order and spelling
    std::string body;

    // The first header of that name (any case).
    std::optional<std::string> header(std::string_view name) const;
};

class StandIn
{
public:
    // Starts the service on `port` (0: a free one), playing `scenarioJson` (a JSON object;
    // empty: none), and waits until it answers; throws std::runtime_error when it cannot.
    explicit StandIn(std::string_view scenarioJson = {}, int port = 0);
    // Stops it (SIGTERM, then waits for it).
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    // baseUrl() + path; path begins with "/".
    std::string url(std::string_view path) const;

    std::vector<RecordedRequest> requests() const;
    void reset() const;
    // Replaces the scenario; throws std::runtime_error when the service refuses it.
    void setScenario(std::string_view scenarioJson) const;
    // The records of `kind`, each a JSON object as text, in the order they were made.
    std::vector<std::string> records(std::string_view kind) const;

    // SIGTERM and wait; true when it ended by itself with exit code 0. Idempotent.
    bool stop();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_folder;
    bool m_cleanExit = false;
};

// An HTTP answer split up as it arrived.
struct RawResponse
{
    int status = 0;            // 0 when no status line arrived
    HeaderLines headers;       // in wire order and spelling
    std::string body;          // everything behind the blank line, as it came
    std::size_t headBytes = 0; // status line, header lines and blank line
    bool closedByPeer = false; // false when the wait ran out first

    std::optional<std::string> header(std::string_view name) const;
};

// Sends `request` byte for byte to 127.0.0.1:port and reads until the peer closes or
// `timeout` runs out. An interim 100 Continue answer stays in `body`'s place: use
// parseResponse on what follows it.
std::string exchangeRaw(int port, std::string_view request,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30),
                        bool *closedByPeer = nullptr);
RawResponse parseResponse(std::string_view bytes);
// exchangeRaw and parseResponse.
RawResponse fetchRaw(int port, std::string_view request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
// A GET of `target` with only a Host line.
RawResponse get(int port, std::string_view target,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace tess::testing
