// The internet layer: sessions, connections and HTTP requests with the steps and flags
// of the Windows internet functions, carried out by libcurl (one transfer per request).
// Every request rides on the process-wide cookie store unless it asks for no cookies.
// Redirects are followed hop by hop here. Diagnosed through the logging category
// "tessarine.internet" (off by default): methods, hosts, paths without their query,
// statuses and libcurl's error text; never cookies, bodies or header values.
#pragma once

#include "platform/text.h"

#include <QLoggingCategory>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tess::internet {

Q_DECLARE_LOGGING_CATEGORY(lcInternet)

enum class AccessType : int {
    Direct = 1, // INTERNET_OPEN_TYPE_DIRECT
    Proxy = 3,  // INTERNET_OPEN_TYPE_PROXY
};

// Request flags, with the values the system gives them.
namespace flags {
inline constexpr std::uint32_t Reload = 0x80000000u;
inline constexpr std::uint32_t NeedFile = 0x00000010u;
inline constexpr std::uint32_t NoCookies = 0x00080000u;
inline constexpr std::uint32_t NoAutoRedirect = 0x00200000u;
inline constexpr std::uint32_t IgnoreRedirectToHttps = 0x00004000u;
inline constexpr std::uint32_t Secure = 0x00800000u;
} // namespace flags

inline constexpr int ServiceHttp = 3; // INTERNET_SERVICE_HTTP

struct Session
{
    Text agent;
    AccessType accessType = AccessType::Direct;
    // "http=host:port" for a proxy that serves http addresses only; other schemes go direct.
    Text proxyList;
};

struct Connection
{
    Text host;
    // 0 means the default port of the scheme the request chooses.
    int port = 0;
    Text agent;
    AccessType accessType = AccessType::Direct;
    Text proxyList;
};

// The longest a request's whole answer may take, redirects included: three times what a
// connection may take to open or an answer may stand still, so that a server that never
// answers still fails on those time-outs first, while one that sends a few bytes a second
// holds a request no longer than this. A request that runs out of it ends as one whose
// connection broke. The framework's HTTP GET keeps the same limit.
inline constexpr std::chrono::seconds AnswerTimeLimit{180};

// The limit for requests that begin now: AnswerTimeLimit unless a test has set another.
std::chrono::milliseconds answerTimeLimit();
// Tests: a shorter limit, so that a dripping server is cut off in seconds; zero or less
// restores AnswerTimeLimit. Requests already under way keep theirs.
void setAnswerTimeLimit(std::chrono::milliseconds limit);

// Set from another thread to make a transfer end soon; the request then reads as failed.
using CancelFlag = std::atomic<bool>;

class Request;
struct RequestDeleter
{
    void operator()(Request *request) const;
};
using RequestHandle = std::unique_ptr<Request, RequestDeleter>;
using SessionHandle = std::unique_ptr<Session>;
using ConnectionHandle = std::unique_ptr<Connection>;

// InternetOpenA. Never fails here; the handle is null only for an unknown access type.
SessionHandle openSession(std::string_view agent, AccessType accessType,
                          std::string_view proxyList = {}, std::string_view proxyBypass = {},
                          std::uint32_t openFlags = 0);

// InternetConnectA. Null when the host is empty or the service is not HTTP.
ConnectionHandle connect(const Session &session, std::string_view host, int port,
                         std::string_view userName = {}, std::string_view password = {},
                         int service = ServiceHttp, std::uint32_t connectFlags = 0);

// HttpOpenRequestA. Null when the method or the path is unusable. `cancel` (may be null)
// must outlive the request. The whole answer may take answerTimeLimit(), or `longest` when
// that is longer (a caller that waits longer itself and cancels the request when it stops).
RequestHandle openRequest(const Connection &connection, std::string_view method,
                          std::string_view path, std::string_view version,
                          std::uint32_t requestFlags, const CancelFlag *cancel = nullptr,
                          std::chrono::milliseconds longest = {});

// HttpSendRequestA: `headers` holds header lines ended by CR LF, sent in their order as
// given (empty lines are skipped); `body` is sent as it is. Returns once the answer has
// begun (or failed); false when no answer arrived. A redirect that turns the request into
// a GET (303; 301 and 302 after a POST) drops the body and its Content-Type and
// Content-Length lines. Unless the request asks for no cookies, the store's cookies for
// each hop go in one Cookie line, left out when `headers` brings a Cookie line of its
// own; an answer's cookies enter the store once its whole header block has arrived.
// A host name under ".invalid" fails at once without a proxy, as such names never
// resolve.
bool sendRequest(Request &request, std::string_view headers, std::string_view body = {});

// InternetReadFile: copies up to `size` bytes of the answer's body into `buffer` and
// returns how many; 0 at the end of the data or on a failure.
std::size_t readFile(Request &request, char *buffer, std::size_t size);

// HttpQueryInfoA(HTTP_QUERY_RAW_HEADERS_CRLF): the final answer's status line and header
// lines, each ended by CR LF whatever ended them on the wire, then an empty line (a
// chunked body's trailer fields are not among them), copied with a terminating zero into
// `buffer`. Fails, leaving the buffer as it is, when no answer arrived or the block with
// its zero does not fit into `length` bytes; `length` then receives the size needed.
bool queryRawHeaders(const Request &request, char *buffer, std::size_t &length);

// Closes a handle (InternetCloseHandle); resetting the unique_ptr does the same.
void closeHandle(RequestHandle &request);
void closeHandle(ConnectionHandle &connection);
void closeHandle(SessionHandle &session);

// InternetSetCookieA: `value` is the cookie's value with its attributes
// ("v; path=/; expires=..."). An empty name takes the value's first part as the cookie.
bool setCookie(std::string_view url, std::string_view name, std::string_view value);

} // namespace tess::internet
