// The maker's update server: GET <base>zujian/rv_update.zip, where <base> is the path of
// notice fields 2 + 3 ("/" when the scenario names none). Answers are written straight
// onto the wire so they can misbehave the way real servers and networks do.
//
// Scenario section "update" (every key also works as a query parameter of the request,
// which wins over the section):
//   "base": "/soft/"          path the archive lies under
//   "archive": "/abs/file"    the file served; without it "size" bytes of bigBodyByte()
//   "size": N                 length of the pattern body (default 65536)
//   "ignore_range": true      answers a Range request with 200 and the whole body
//   "serve_from": N           answers a Range request from byte N, whatever it asked for
//   "content_range": "missing" | "T"   leaves a 206's field out, or announces the text T
//   "drop_after": N           closes the connection after N body bytes
//   "split_head": N           sends the head in pieces of N bytes, 30 ms apart
//   "drip_bytes": B, "drip_ms": M   sends the body B bytes at a time, M ms apart
//   "burst": N                sends the head and the first N body bytes in one write,
//                             then the rest (dripping, M ms after the burst)
//   "content_length": "missing" | "T"   leaves the field out, or announces the text T
//   "extra": N                appends N bytes beyond the body
//   "head": "..."             sends this text in place of the answer's head
// A Range that starts at or after the end gets 416. Every answer is recorded as kind
// "update": {"range": first byte asked for or -1, "status": code}.
#include "testing/standin/service.h"
#include "testing/support/standin_bodies.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

namespace tess::standin {

namespace {

constexpr std::string_view ArchiveName = "zujian/rv_update.zip";

std::string queryValue(const std::string &target, std::string_view name)
{
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return {};
    const std::string wanted = std::string(name) + "=";
    for (std::size_t at = query + 1; at < target.size();) {
        const std::size_t end = std::min(target.find('&', at), target.size());
        if (target.compare(at, wanted.size(), wanted) == 0)
            return target.substr(at + wanted.size(), end - at - wanted.size());
        at = end + 1;
    }
    return {};
}

// A setting from the query, else from the section; numbers and "true" as text.
std::string setting(const Json &section, const std::string &target, const char *name)
{
    std::string value = queryValue(target, name);
    if (!value.empty())
        return value;
    const auto it = section.find(name);
    if (it == section.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_boolean())
        return it->get<bool>() ? "true" : "";
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    return {};
}

long long number(const std::string &text, long long fallback)
{
    if (text.empty())
        return fallback;
    try {
        return std::stoll(text);
    } catch (const std::exception &) {
        return fallback;
    }
}

bool flag(const std::string &text)
{
    return text == "true" || text == "1";
}

// Waits `ms` unless the client goes away first; false when it went away.
bool pause(int fd, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return true;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            char discard[1024];
            if (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) <= 0)
                return false;
        }
    }
}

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

// The body: a file's bytes, or the pattern of the given length, read in blocks.
class Body
{
public:
    Body(const std::string &archive, long long size)
    {
        if (!archive.empty()) {
            std::ifstream in(archive, std::ios::binary);
            m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            m_size = static_cast<long long>(m_bytes.size());
            m_fromFile = true;
        } else {
            m_size = std::max(0LL, size);
        }
    }
    long long size() const { return m_size; }
    std::string block(long long offset, long long length) const
    {
        length = std::max(0LL, std::min(length, m_size - offset));
        if (m_fromFile)
            return m_bytes.substr(static_cast<std::size_t>(offset),
                                  static_cast<std::size_t>(length));
        std::string out(static_cast<std::size_t>(length), '\0');
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = testing::bigBodyByte(static_cast<std::uint64_t>(offset) + i);
        return out;
    }

private:
    std::string m_bytes;
    long long m_size = 0;
    bool m_fromFile = false;
};

// The first byte a "Range: bytes=N-" asks for; -1 without one.
long long rangeStart(const RecordedRequest &request)
{
    const auto range = testing::findHeader(request.headers, "Range");
    if (!range || !range->starts_with("bytes="))
        return -1;
    return number(range->substr(6, range->find('-') - 6), -1);
}

bool serveArchive(Service &service, int fd, const RecordedRequest &request)
{
    const Json section = service.scenario.section("update");
    const std::string &target = request.target;
    const std::string path = target.substr(0, target.find('?'));
    std::string base = setting(section, target, "base");
    if (base.empty())
        base = "/";
    if (request.method != "GET" || path != base + std::string(ArchiveName))
        return false;

    const Body body(setting(section, target, "archive"),
                    number(setting(section, target, "size"), 65536));
    const long long asked = rangeStart(request);
    const bool ranged = asked >= 0 && !flag(setting(section, target, "ignore_range"));
    long long first = ranged ? asked : 0;
    int status = ranged ? 206 : 200;
    std::string head;
    if (ranged && first >= body.size()) {
        status = 416;
        head = "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */" +
               std::to_string(body.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        first = body.size();
    } else {
        const long long servedFrom = number(setting(section, target, "serve_from"), -1);
        if (ranged && servedFrom >= 0)
            first = std::min(servedFrom, body.size());
        const long long length = body.size() - first;
        head = status == 206 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: application/zip\r\n";
        const std::string range = setting(section, target, "content_range");
        if (status == 206 && range != "missing")
            head += "Content-Range: " +
                    (range.empty()
                         ? "bytes " + std::to_string(first) + "-" +
                               std::to_string(body.size() - 1) + "/" + std::to_string(body.size())
                         : range) +
                    "\r\n";
        const std::string announced = setting(section, target, "content_length");
        if (announced != "missing")
            head += "Content-Length: " + (announced.empty() ? std::to_string(length) : announced) +
                    "\r\n";
        head += "Connection: close\r\n\r\n";
    }

    const std::string customHead = setting(section, target, "head");
    if (!customHead.empty())
        head = customHead;
    // Recorded before the answer goes out, so a client that hangs up early finds it there.
    service.records.add("update", Json{{"range", asked}, {"status", status}});
    long long end = status == 416 ? first : body.size();
    const long long dropAfter = number(setting(section, target, "drop_after"), -1);
    if (dropAfter >= 0)
        end = std::min(end, first + dropAfter);
    const long long burst =
        std::clamp(number(setting(section, target, "burst"), 0), 0LL, end - first);
    const long long splitHead = number(setting(section, target, "split_head"), 0);
    bool open = true;
    if (burst > 0) {
        open = sendAll(fd, head + body.block(first, burst));
    } else if (splitHead > 0) {
        for (std::size_t at = 0; open && at < head.size();
             at += static_cast<std::size_t>(splitHead))
            open =
                sendAll(fd,
                        std::string_view(head).substr(at, static_cast<std::size_t>(splitHead))) &&
                pause(fd, 30);
    } else {
        open = sendAll(fd, head);
    }

    const long long dripBytes = number(setting(section, target, "drip_bytes"), 0);
    const long long dripMs = number(setting(section, target, "drip_ms"), 0);
    const long long step = dripBytes > 0 ? dripBytes : 256 * 1024;
    // Bytes beyond the body go out with its last block, so they arrive in one chunk.
    const long long extra = number(setting(section, target, "extra"), 0);
    const std::string beyond =
        extra > 0 && dropAfter < 0 && status != 416
            ? std::string(static_cast<std::size_t>(std::min(extra, 1LL << 24)), 'X')
            : std::string();
    for (long long at = first + burst; open && at < end; at += step) {
        if (dripBytes > 0 && dripMs > 0 && at > first)
            open = pause(fd, static_cast<int>(dripMs));
        std::string block = body.block(at, std::min(step, end - at));
        if (at + step >= end)
            block += beyond;
        open = open && sendAll(fd, block);
    }
    if (open && first + burst >= end && !beyond.empty())
        open = sendAll(fd, beyond);

    // An orderly end, so the client reads every byte before it sees the close.
    ::shutdown(fd, SHUT_WR);
    return true;
}

} // namespace

void addUpdateEndpoints(httplib::Server &, Service &service)
{
    service.rawRoutes.add([&service](int fd, const RecordedRequest &request) {
        return serveArchive(service, fd, request);
    });
}

} // namespace tess::standin
