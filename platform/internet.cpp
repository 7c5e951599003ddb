#include "platform/internet.h"

#include "platform/cookie_store.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <functional>

namespace tess::internet {
namespace {

// How long a connection may take to open, and how long an answer may stand still,
// before the request counts as broken (the system's own defaults are of this order).
constexpr long ConnectTimeoutSeconds = 60;
constexpr long StalledAnswerSeconds = 60;
constexpr long MaximumRedirects = 20;
// How often a waiting transfer looks at its cancel flag.
constexpr int CancelCheckMs = 100;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           text::toLower(text.substr(0, prefix.size())) == text::toLower(prefix);
}

bool isUsableHost(std::string_view host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

std::string_view headerName(std::string_view line)
{
    const auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    return name;
}

// The caller's header lines, in their order; empty lines and lines without a name are
// not headers and are left out.
std::vector<Text> headerLines(std::string_view headers)
{
    std::vector<Text> lines;
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) {
            end = headers.size();
        }
        std::string_view line = headers.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.find('\r') != std::string_view::npos ||
            line.find('\0') != std::string_view::npos) {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || headerName(line).empty()) {
            continue;
        }
        Text sent(line);
        // libcurl reads "Name:" as "do not send Name"; "Name;" sends it with no value.
        if (line.find_first_not_of(" \t", colon + 1) == std::string_view::npos) {
            sent = Text(headerName(line)) + ";";
        }
        lines.push_back(std::move(sent));
    }
    return lines;
}

bool namesHeader(const std::vector<Text> &lines, std::string_view name)
{
    return std::any_of(lines.begin(), lines.end(), [name](const Text &line) {
        return text::toLower(headerName(line)) == text::toLower(name);
    });
}

} // namespace

class Request
{
public:
    Request()
    {
        cookies::initCurlOnce();
        m_easy = curl_easy_init();
        m_multi = curl_multi_init();
    }
    ~Request()
    {
        if (m_added) {
            curl_multi_remove_handle(m_multi, m_easy);
        }
        curl_multi_cleanup(m_multi);
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headerList);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    bool valid() const { return m_easy != nullptr && m_multi != nullptr; }

    Text url;
    Text method;
    Text agent;
    Text proxy; // empty: direct
    std::uint32_t flags = 0;
    bool usableHost = true;
    const CancelFlag *cancel = nullptr;

    bool send(std::string_view headers, std::string_view body);
    std::size_t read(char *buffer, std::size_t size);
    const std::string &rawHeaders() const { return m_headers; }
    bool headersComplete() const { return m_headers.ends_with("\r\n\r\n"); }

private:
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *self);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool cancelled() const { return cancel != nullptr && cancel->load(); }
    void configure(std::string_view headers);
    void pumpUntil(const std::function<bool()> &enough);
    void finish();

    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_headerList = nullptr;
    std::shared_ptr<cookies::CookieStore> m_store;
    ByteArray m_body;
    ByteArray m_pending;
    std::size_t m_pendingOffset = 0;
    std::string m_headers;
    bool m_sawSetCookie = false;
    bool m_added = false;
    bool m_done = false;
};

std::size_t Request::onHeader(char *data, std::size_t size, std::size_t count, void *self)
{
    auto &request = *static_cast<Request *>(self);
    const std::string_view line(data, size * count);
    // Each answer of a redirect chain (and an interim 100) starts a new block: the block
    // kept is the final answer's.
    if (line.starts_with("HTTP/")) {
        request.m_headers.clear();
    }
    if (startsWithNoCase(line, "set-cookie:")) {
        request.m_sawSetCookie = true;
    }
    request.m_headers.append(line);
    return line.size();
}

std::size_t Request::onBody(char *data, std::size_t size, std::size_t count, void *self)
{
    auto &request = *static_cast<Request *>(self);
    request.m_pending.append(data, size * count);
    return size * count;
}

int Request::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Request *>(self)->cancelled() ? 1 : 0;
}

void Request::configure(std::string_view headers)
{
    const bool secure = (flags & flags::Secure) != 0;
    curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, StalledAnswerSeconds);
    curl_easy_setopt(m_easy, CURLOPT_PROXY, proxy.c_str());
    if (!agent.empty()) {
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, agent.c_str());
    }
    const bool follow = (flags & flags::NoAutoRedirect) == 0;
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, MaximumRedirects);
    // From http only an explicit flag lets a redirect move to https; a secure request
    // never falls back to plain http.
    const char *redirectSchemes = secure                                        ? "https"
                                  : (flags & flags::IgnoreRedirectToHttps) != 0 ? "http,https"
                                                                                : "http";
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectSchemes);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Request::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Request::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Request::onProgress);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);

    const bool post = method == "POST";
    if (post) {
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.data());
    } else if (method == "GET") {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The caller's lines go out in its order; libcurl's own Accept, Expect and form
    // Content-Type are held back, since the system's stack sends none of them unasked.
    const std::vector<Text> lines = headerLines(headers);
    for (const Text &line : lines) {
        m_headerList = curl_slist_append(m_headerList, line.c_str());
    }
    if (!namesHeader(lines, "Accept")) {
        m_headerList = curl_slist_append(m_headerList, "Accept:");
    }
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    if (post && !namesHeader(lines, "Content-Type")) {
        m_headerList = curl_slist_append(m_headerList, "Content-Type:");
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);

    if ((flags & flags::NoCookies) == 0) {
        m_store = cookies::CookieStore::instance();
        m_store->attach(m_easy);
    }
}

bool Request::send(std::string_view headers, std::string_view body)
{
    if (m_added || m_done) {
        return false;
    }
    if (!usableHost) {
        m_done = true;
        return false;
    }
    m_body = ByteArray(body);
    configure(headers);
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        m_done = true;
        return false;
    }
    m_added = true;
    pumpUntil([this] { return m_pending.size() > m_pendingOffset; });
    return headersComplete();
}

std::size_t Request::read(char *buffer, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    pumpUntil([this] { return m_pending.size() > m_pendingOffset; });
    const std::size_t count = std::min(size, m_pending.size() - m_pendingOffset);
    std::memcpy(buffer, m_pending.data() + m_pendingOffset, count);
    m_pendingOffset += count;
    if (m_pendingOffset == m_pending.size()) {
        m_pending.clear();
        m_pendingOffset = 0;
    }
    return count;
}

void Request::pumpUntil(const std::function<bool()> &enough)
{
    while (m_added && !m_done && !enough()) {
        if (cancelled()) {
            finish();
            return;
        }
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            finish();
            return;
        }
        int queued = 0;
        while (const CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finish();
            }
        }
        if (m_done || enough()) {
            return;
        }
        curl_multi_poll(m_multi, nullptr, 0, CancelCheckMs, nullptr);
    }
}

void Request::finish()
{
    if (m_done) {
        return;
    }
    m_done = true;
    if (m_added) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_added = false;
    }
    if (m_store && m_sawSetCookie) {
        m_store->changedByTransfer();
    }
}

void RequestDeleter::operator()(Request *request) const
{
    std::default_delete<Request>()(request);
}

SessionHandle openSession(std::string_view agent, AccessType accessType, std::string_view proxyList,
                          std::string_view, std::uint32_t)
{
    if (accessType != AccessType::Direct && accessType != AccessType::Proxy) {
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    session->agent = Text(agent);
    session->accessType = accessType;
    session->proxyList = accessType == AccessType::Proxy ? Text(proxyList) : Text();
    return session;
}

ConnectionHandle connect(const Session &session, std::string_view host, int port, std::string_view,
                         std::string_view, int service, std::uint32_t)
{
    if (host.empty() || service != ServiceHttp) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    connection->host = Text(host);
    connection->port = port;
    connection->agent = session.agent;
    connection->accessType = session.accessType;
    connection->proxyList = session.proxyList;
    return connection;
}

RequestHandle openRequest(const Connection &connection, std::string_view method,
                          std::string_view path, std::string_view, std::uint32_t requestFlags,
                          const CancelFlag *cancel)
{
    if (method.empty() || !path.starts_with('/')) {
        return nullptr;
    }
    RequestHandle request(std::make_unique<Request>().release());
    if (!request->valid()) {
        return nullptr;
    }
    const bool secure = (requestFlags & flags::Secure) != 0;
    request->url = Text(secure ? "https://" : "http://") + connection.host;
    if (connection.port != 0) {
        request->url += ":" + text::fromInteger(connection.port);
    }
    request->url += path;
    request->usableHost =
        isUsableHost(connection.host) && connection.port >= 0 && connection.port <= 65535;
    request->method = Text(method);
    request->agent = connection.agent;
    constexpr std::string_view httpProxyPrefix = "http=";
    if (!secure && connection.accessType == AccessType::Proxy &&
        connection.proxyList.starts_with(httpProxyPrefix)) {
        request->proxy = connection.proxyList.substr(httpProxyPrefix.size());
    }
    request->flags = requestFlags;
    request->cancel = cancel;
    return request;
}

bool sendRequest(Request &request, std::string_view headers, std::string_view body)
{
    return request.send(headers, body);
}

std::size_t readFile(Request &request, char *buffer, std::size_t size)
{
    return request.read(buffer, size);
}

bool queryRawHeaders(const Request &request, char *buffer, std::size_t &length)
{
    if (!request.headersComplete()) {
        return false;
    }
    const std::string &block = request.rawHeaders();
    if (block.size() + 1 > length) {
        length = block.size() + 1;
        return false;
    }
    std::memcpy(buffer, block.data(), block.size());
    buffer[block.size()] = '\0';
    length = block.size();
    return true;
}

void closeHandle(RequestHandle &request)
{
    request.reset();
}

void closeHandle(ConnectionHandle &connection)
{
    connection.reset();
}

void closeHandle(SessionHandle &session)
{
    session.reset();
}

bool setCookie(std::string_view url, std::string_view name, std::string_view value)
{
    std::string_view host = url;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (startsWithNoCase(host, scheme)) {
            host.remove_prefix(scheme.size());
            break;
        }
    }
    host = host.substr(0, host.find_first_of("/:?#"));
    if (!isUsableHost(host)) {
        return false;
    }
    return cookies::CookieStore::instance()->setFromHeader(host, name, value);
}

} // namespace tess::internet
