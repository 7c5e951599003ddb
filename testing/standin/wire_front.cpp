/*
 * Takes raw HTTP requests off the wire, logs them to the service (except paths under /_control/),
 * and either answers them itself or relays them over loopback to the HTTP library's server on the
 * backend port. listen must come before run. run accepts clients and gives each one a thread; that
 * thread runs serve, then untracks and closes the client fd, then marks its Connection done. Every
 * open client and backend fd is kept in m_openFds under m_mutex, so stop can shut them all down
 * and wake whatever is blocked on them. Finished threads are joined by reapFinished on the next
 * accept, and the rest by the destructor.
 */
#include "testing/standin/wire_front.h"

#include "testing/support/standin_bodies.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace tess::standin {

namespace {

using testing::equalsIgnoringCase;

// readUntil checks this limit only before each further read, so a head can pass it by up to one 16
// KiB read before the connection is dropped without an answer.
constexpr std::size_t kMaxHeadBytes = 4 * 1024 * 1024;
// A Content-Length above this gets a 413. A chunked body whose data would pass it ends the
// connection with no answer at all.
constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;

// send may take only part of the data, so this loops. It returns false on any error or zero-byte
// send; MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Tries every start position. It is only used on short header values such as Transfer-Encoding and
// Expect.
bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, word.size()), word))
            return true;
    }
    return false;
}

// Buffered reads from one socket; everything read is also kept as the raw wire bytes.
class SocketReader
{
public:
    explicit SocketReader(int fd) : m_fd(fd) {}

    // Reads through the next occurrence of `marker`; returns what came before it.
    std::optional<std::string> readUntil(std::string_view marker, std::size_t limit)
    {
        // Where the search resumes. With marker "\r\n\r\n" and 10 unmatched bytes buffered, the
        // next search starts at 7, so a marker whose first three bytes are at 7..9 is still found
        // once more bytes arrive.
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = m_buffer.find(marker, from);
            if (at != std::string::npos)
                return take(at + marker.size()).substr(0, at);
            // An occurrence may straddle the old end and the bytes still to come.
            from = m_buffer.size() >= marker.size() ? m_buffer.size() - marker.size() + 1 : 0;
            // Gives up when the buffer is over the limit or the peer closed; bytes already
            // buffered are not added to raw().
            if (m_buffer.size() > limit || !fill())
                return std::nullopt;
        }
    }

    // Blocks until `count` bytes are buffered. Returns nullopt if the peer closes or recv fails
    // first.
    std::optional<std::string> readExact(std::size_t count)
    {
        while (m_buffer.size() < count) {
            if (!fill())
                return std::nullopt;
        }
        return take(count);
    }

    // Holds only what take has consumed: the head through its blank line, then the body bytes as
    // sent, chunk framing included.
    const std::string &raw() const { return m_raw; }

private:
    // A single recv of up to 16 KiB. Close and every error count as failure here, EINTR included.
    bool fill()
    {
        char chunk[16384];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    // Moves the prefix from the buffer to the raw record, so raw() grows only with what the caller
    // consumed.
    std::string take(std::size_t count)
    {
        std::string taken = m_buffer.substr(0, count);
        m_buffer.erase(0, count);
        m_raw += taken;
        return taken;
    }

    int m_fd;
    std::string m_buffer;
    std::string m_raw;
};

// record is what gets logged and routed. version and headerLines are kept so the request can be
// rebuilt for the backend.
struct WireRequest
{
    RecordedRequest record;
    std::string version;
    std::vector<std::string> headerLines; // as sent, without CR LF
};

// The method runs to the first space and the version follows the last space, so "GET /a b
// HTTP/1.1" gives target "/a b". A first line with fewer than two spaces yields nullopt, which
// serve answers with 400.
std::optional<WireRequest> parseHead(const std::string &head)
{
    testing::SplitHead split = testing::splitHead(head);
    const std::string &line = split.firstLine;
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.rfind(' ');
    if (space1 == std::string::npos || space2 == space1)
        return std::nullopt;
    WireRequest request;
    request.record.method = line.substr(0, space1);
    request.record.target = line.substr(space1 + 1, space2 - space1 - 1);
    request.record.headers = std::move(split.headers);
    request.version = line.substr(space2 + 1);
    request.headerLines = std::move(split.lines);
    return request;
}

// Reads a chunked body: the raw chunks stay in the reader's wire bytes, the data is
// returned.
std::optional<std::string> readChunkedBody(SocketReader &reader)
{
    std::string data;
    for (;;) {
        const auto sizeLine = reader.readUntil("\r\n", 1024);
        if (!sizeLine)
            return std::nullopt;
        // The size is read as hex and stops at the first non-hex character, so "1a;ext" gives 26.
        // A line with no hex digits gives 0 and ends the body like the last chunk.
        const std::size_t size = std::strtoull(sizeLine->c_str(), nullptr, 16);
        if (size == 0)
            break;
        // Checked before reading, so an oversized chunk is never buffered.
        if (data.size() + size > kMaxBodyBytes)
            return std::nullopt;
        // Reads the data plus its trailing CR LF. Those two bytes are not checked and are dropped
        // from the data.
        const auto chunk = reader.readExact(size + 2);
        if (!chunk)
            return std::nullopt;
        data += chunk->substr(0, size);
    }
    // Trailer fields are only consumed. They remain in the reader's raw bytes and are not parsed
    // into headers.
    for (;;) { // trailer lines up to the empty line
        const auto trailer = reader.readUntil("\r\n", 65536);
        if (!trailer)
            return std::nullopt;
        if (trailer->empty())
            return data;
    }
}

// The target in origin form: a proxy-style absolute address loses scheme and host.
std::string originForm(const std::string &target)
{
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.size() > scheme.size() &&
            equalsIgnoringCase(target.substr(0, scheme.size()), scheme)) {
            const std::size_t slash = target.find('/', scheme.size());
            return slash == std::string::npos ? "/" : target.substr(slash);
        }
    }
    return target;
}

std::string pathOf(const std::string &target)
{
    const std::string origin = originForm(target);
    return origin.substr(0, origin.find('?'));
}

// The number in `name`=N of the target's query, or `fallback`.
long long queryNumber(const std::string &target, std::string_view name, long long fallback)
{
    // Works on the target as given. "/slow?ms=250&x=1" with name "ms" gives 250, while "ms=" or
    // "ms=2s" gives the fallback because the value must be all digits.
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return fallback;
    const std::string wanted = std::string(name) + "=";
    for (std::size_t at = query + 1; at < target.size();) {
        const std::size_t end = std::min(target.find('&', at), target.size());
        if (target.compare(at, wanted.size(), wanted) == 0) {
            const std::string digits = target.substr(at + wanted.size(), end - at - wanted.size());
            char *stop = nullptr;
            const long long value = std::strtoll(digits.c_str(), &stop, 10);
            return digits.empty() || *stop != '\0' ? fallback : value;
        }
        at = end + 1;
    }
    return fallback;
}

// Waits `ms` milliseconds (-1: for ever) unless the client closes its side first, or
// the front is stopped (which shuts the socket down). True when the time ran out.
bool waitWhileConnected(int clientFd, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // For ms = -1 the deadline is ignored and poll waits with no timeout.
        int left = -1;
        if (ms >= 0) {
            left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
            if (left <= 0)
                return true;
        }
        pollfd readable{clientFd, POLLIN, 0};
        // poll also returns when stop shuts the socket down; recv then returns 0 and the wait ends
        // with false. EINTR simply loops.
        const int ready = ::poll(&readable, 1, left);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            // Anything the client sends meanwhile is not for this connection.
            char discard[4096];
            if (::recv(clientFd, discard, sizeof discard, 0) <= 0)
                return false;
        }
    }
}

// A server that keeps a request waiting without ever standing still: the answer (its
// head too with head=1) goes out `bytes` at a time, `ms` apart, `size` body bytes in all.
void dripAnswer(int clientFd, const std::string &target)
{
    // With the defaults (bytes=2, ms=500, size=100) the head goes at once, then 50 pieces of two
    // 'd' bytes with 49 pauses, about 24.5 s in all.
    const auto step =
        static_cast<std::size_t>(std::clamp(queryNumber(target, "bytes", 2), 1LL, 65536LL));
    const int ms = static_cast<int>(std::clamp(queryNumber(target, "ms", 500), 0LL, 60000LL));
    const auto size =
        static_cast<std::size_t>(std::clamp(queryNumber(target, "size", 100), 0LL, 1LL << 24));
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(size) +
        "\r\nConnection: close\r\n\r\n";
    const std::string answer = head + std::string(size, 'd');
    std::size_t at = 0;
    // Unless head is given as a nonzero number, the whole head is sent at once and dripping starts
    // at the body.
    if (queryNumber(target, "head", 0) == 0) {
        if (!sendAll(clientFd, head))
            return;
        at = head.size();
    }
    for (bool first = true; at < answer.size(); at += step, first = false) {
        // No pause before the first piece. Each later pause ends the answer early if the client
        // leaves.
        if (!first && !waitWhileConnected(clientFd, ms))
            return;
        if (!sendAll(clientFd, std::string_view(answer).substr(at, step)))
            return;
    }
}

// Answers whose header block the HTTP library behind could not write: lines ended by a
// bare LF, trailer fields behind a chunked body, a block cut off inside.
std::optional<std::string_view> malformedAnswer(const std::string &path)
{
    if (path == "/barelf")
        return testing::kBareLfAnswer;
    if (path == "/trailers")
        return testing::kTrailersAnswer;
    if (path == "/cuthead")
        return testing::kCutHeadAnswer;
    return std::nullopt;
}

// Sends back the exact bytes received, including chunk framing and an Expect line.
std::string echoResponse(const std::string &wire)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(wire.size()) + "\r\nConnection: close\r\n\r\n" + wire;
}

// The request as the library behind is given it: origin-form target, and no Expect line,
// since the continue answer has already been given here.
std::string forwardedRequest(const WireRequest &request, std::string_view body)
{
    // Header lines are forwarded as sent, Transfer-Encoding included. This matches the body, which
    // keeps its original chunk framing.
    std::string out = request.record.method + " " + originForm(request.record.target) + " " +
                      request.version + "\r\n";
    for (const std::string &line : request.headerLines) {
        // substr(0, 7) on a shorter line just yields the whole line, which then fails the compare
        // and is kept.
        if (!equalsIgnoringCase(std::string_view(line).substr(0, 7), "Expect:"))
            out += line + "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

// Returns a connected IPv4 loopback socket, or -1 if creating it or connecting fails.
int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

WireFront::WireFront(Service &service, int backendPort)
    : m_service(service), m_backendPort(backendPort)
{
}

// stop wakes every connection thread, so these joins are expected to return.
WireFront::~WireFront()
{
    stop();
    for (Connection &connection : m_connections) {
        if (connection.thread.joinable())
            connection.thread.join();
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

// host must be a numeric IPv4 address for inet_pton. Port 0 lets the kernel choose; the port
// actually bound is read back with getsockname. Any failure returns -1.
int WireFront::listen(const std::string &host, int port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return -1;
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 128) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

void WireFront::run()
{
    while (!m_stopping) {
        // Once stop shuts the listening socket down, accept fails with an error other than these
        // two and the loop ends.
        const int clientFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        // Holding the lock across the m_stopping check and the insert means stop either sees this
        // fd or has already set the flag, so no client escapes its shutdown.
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(clientFd);
            break;
        }
        reapFinished();
        // Inserted directly instead of through track, because m_mutex is already held.
        m_openFds.insert(clientFd);
        Connection &connection = m_connections.emplace_back();
        // done is set only after the fd is closed, so reapFinished joins only threads that have
        // finished serving.
        connection.thread = std::thread([this, clientFd, &connection] {
            serve(clientFd);
            untrack(clientFd);
            ::close(clientFd);
            connection.done = true;
        });
    }
}

void WireFront::stop()
{
    const std::lock_guard lock(m_mutex);
    // exchange makes a second stop call a no-op.
    if (m_stopping.exchange(true))
        return;
    // The fds are shut down, not closed, so their owners can still close them while blocked
    // accept, recv and poll calls wake up.
    if (m_listenFd >= 0)
        ::shutdown(m_listenFd, SHUT_RDWR);
    for (const int fd : m_openFds)
        ::shutdown(fd, SHUT_RDWR);
}

void WireFront::track(int fd)
{
    const std::lock_guard lock(m_mutex);
    m_openFds.insert(fd);
    // A backend socket opened after stop is shut down at once, so relay cannot block on it.
    if (m_stopping)
        ::shutdown(fd, SHUT_RDWR);
}

void WireFront::untrack(int fd)
{
    const std::lock_guard lock(m_mutex);
    m_openFds.erase(fd);
}

// Called with m_mutex held.
void WireFront::reapFinished()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done) {
            // done is set as the thread's last step, so this join waits at most for it to return.
            it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void WireFront::serve(int clientFd)
{
    SocketReader reader(clientFd);
    // A client that closes or sends an oversized head gets no answer.
    const auto head = reader.readUntil("\r\n\r\n", kMaxHeadBytes);
    if (!head)
        return;
    auto request = parseHead(*head);
    if (!request) {
        sendAll(clientFd,
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    RecordedRequest &record = request->record;
    const auto transferEncoding = testing::findHeader(record.headers, "Transfer-Encoding");
    // Chunked takes precedence over Content-Length. A missing or non-numeric Content-Length counts
    // as 0.
    const bool chunked = transferEncoding && containsIgnoringCase(*transferEncoding, "chunked");
    const std::size_t contentLength =
        chunked ? 0
                : std::strtoull(
                      testing::findHeader(record.headers, "Content-Length").value_or("0").c_str(),
                      nullptr, 10);
    if (contentLength > kMaxBodyBytes) {
        sendAll(clientFd,
                "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const auto expect = testing::findHeader(record.headers, "Expect");
    // 100 Continue is sent only when a body is actually expected.
    if ((chunked || contentLength > 0) && expect && containsIgnoringCase(*expect, "100-continue"))
        sendAll(clientFd, "HTTP/1.1 100 Continue\r\n\r\n");

    // Everything in raw() past this point is the body exactly as it came on the wire.
    const std::size_t headBytes = reader.raw().size();
    if (chunked) {
        auto data = readChunkedBody(reader);
        if (!data)
            return;
        record.body = std::move(*data);
    } else if (contentLength > 0) {
        auto data = reader.readExact(contentLength);
        if (!data)
            return;
        record.body = std::move(*data);
    }
    const std::string wire = reader.raw();
    const std::string path = pathOf(record.target);
    // Logged before dispatch, with the decoded body, so requests to /hang or /echo are recorded
    // too.
    if (!path.starts_with("/_control/"))
        m_service.log.add(record);

    if (path == "/echo") {
        sendAll(clientFd, echoResponse(wire));
        return;
    }
    if (const auto answer = malformedAnswer(path)) {
        sendAll(clientFd, *answer);
        return;
    }
    // Waiting answers are kept here, where the client's socket shows when it gives up:
    // a wait in the library's handlers would hold one of its threads until shutdown.
    if (path == "/hang") {
        waitWhileConnected(clientFd, -1);
        return;
    }
    if (path == "/slow") {
        const long long ms = std::clamp(queryNumber(record.target, "ms", 1000), 0LL, 86400000LL);
        if (waitWhileConnected(clientFd, static_cast<int>(ms)))
            sendAll(clientFd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                              "4\r\nConnection: close\r\n\r\nslow");
        return;
    }
    if (path == "/drip") {
        dripAnswer(clientFd, record.target);
        return;
    }
    // Raw routes receive the socket itself and return true when they took the request.
    if (m_service.rawRoutes.serve(clientFd, record))
        return;
    // The body is passed with its wire framing, so a chunked request reaches the backend still
    // chunked.
    relay(clientFd, forwardedRequest(*request, std::string_view(wire).substr(headBytes)));
}

// Hands the request to the library's server and copies its answer back until it closes
// the connection; a client that goes away ends the relay too.
void WireFront::relay(int clientFd, const std::string &request)
{
    // If the backend cannot be reached, the client gets no answer and its connection is simply
    // closed.
    const int backendFd = connectLoopback(m_backendPort);
    if (backendFd < 0)
        return;
    track(backendFd);
    if (sendAll(backendFd, request)) {
        pollfd fds[2] = {{backendFd, POLLIN, 0}, {clientFd, POLLIN, 0}};
        char buffer[65536];
        bool open = true;
        // Ends when the backend closes, the client closes, or either socket errors. Hang-up and
        // error events also trigger recv, which then returns 0 or -1.
        while (open && ::poll(fds, 2, -1) > 0) {
            if (fds[0].revents != 0) {
                const ssize_t got = ::recv(backendFd, buffer, sizeof buffer, 0);
                open = got > 0 &&
                       sendAll(clientFd, std::string_view(buffer, static_cast<std::size_t>(got)));
            }
            if (open && fds[1].revents != 0) {
                // Anything further the client sends is not for this connection.
                const ssize_t got = ::recv(clientFd, buffer, sizeof buffer, 0);
                open = got > 0;
            }
        }
    }
    untrack(backendFd);
    ::close(backendFd);
}

} // namespace tess::standin
