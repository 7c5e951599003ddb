#include "platform/internet.h"

#include "platform/cookie_store.h"
#include "platform/program_end.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <mutex>

namespace tess::internet {

Q_LOGGING_CATEGORY(lcInternet, "tessarine.internet", QtWarningMsg)

namespace {

// How long a connection may take to open, and how long an answer may stand still,
// before the request counts as broken (the system's own defaults are of this order).
constexpr long ConnectTimeoutSeconds = 60;
constexpr long StalledAnswerSeconds = 60;
constexpr long MaximumRedirects = 20;
// How often a waiting transfer looks at its cancel flag.
constexpr int CancelCheckMs = 100;
static_assert(AnswerTimeLimit.count() >= ConnectTimeoutSeconds + StalledAnswerSeconds,
              "a server that never answers must fail on its own time-outs");

// 0 stands for AnswerTimeLimit.
std::atomic<std::int64_t> &answerTimeLimitSlot()
{
    static std::atomic<std::int64_t> ms{0};
    return ms;
}

// For ASCII prefixes (header names, schemes); asked of every header line, so it copies
// nothing.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           text::equalsAsciiNoCase(text.substr(0, prefix.size()), prefix);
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

// One of the caller's header lines: its name in lower case, and the line as libcurl
// takes it.
struct HeaderLine
{
    Text name;
    Text sent;
};

// The caller's header lines, in their order; empty lines and lines without a name are
// not headers and are left out.
std::vector<HeaderLine> headerLines(std::string_view headers)
{
    std::vector<HeaderLine> lines;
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
        lines.push_back({text::toLower(headerName(line)), std::move(sent)});
    }
    return lines;
}

// `name` in lower case.
bool namesHeader(const std::vector<HeaderLine> &lines, std::string_view name)
{
    return std::any_of(lines.begin(), lines.end(),
                       [name](const HeaderLine &line) { return line.name == name; });
}

// The parts of an absolute address that choose cookies: scheme, host and path (without
// query or fragment).
struct AddressParts
{
    Text scheme;
    Text host;
    Text path;
};

AddressParts addressParts(std::string_view url)
{
    AddressParts parts;
    const auto schemeEnd = url.find("://");
    std::string_view rest = url;
    if (schemeEnd != std::string_view::npos) {
        parts.scheme = text::toLower(url.substr(0, schemeEnd));
        rest = url.substr(schemeEnd + 3);
    }
    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    parts.host = text::toLower(authority);
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    parts.path = path.starts_with('/') ? Text(path) : Text("/");
    return parts;
}

// Bytes for a log line, whatever their code page.
QString shown(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// An address for a log line: its query, fragment and user part may carry what nobody
// should read.
Text withoutQuery(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    const auto authority = url.find("://");
    const auto at = url.find('@');
    if (authority != std::string_view::npos && at != std::string_view::npos &&
        at < url.find('/', authority + 3)) {
        return Text(url.substr(0, authority + 3)) + Text(url.substr(at + 1));
    }
    return Text(url);
}

// A name under ".invalid" never resolves (RFC 6761): it fails at once, without asking DNS.
bool isReservedInvalidName(std::string_view host)
{
    const Text lowered = text::toLower(host);
    return lowered == "invalid" || lowered.ends_with(".invalid");
}

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A Location value (absolute or relative) made absolute against the address it answered,
// as libcurl itself would follow it; empty when it is no usable address.
Text resolveReference(const Text &base, std::string_view reference)
{
    if (reference.empty()) {
        return {};
    }
    CURLU *url = curl_url();
    Text resolved;
    char *full = nullptr;
    if (url != nullptr &&
        curl_url_set(url, CURLUPART_URL, base.c_str(),
                     CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, Text(reference).c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
        resolved = full;
    }
    curl_free(full);
    curl_url_cleanup(url);
    return resolved;
}

// A redirect that the request follows, and what the next hop then sends.
bool isRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The name lookups of every request in the process, as the system's resolver cache serves
// every request there: without it each request would start a resolver thread and ask DNS
// again for the same few hosts. Requests hold it, so that it outlives an abandoned worker.
class NameCache
{
    struct Key
    {
        explicit Key() = default;
    };

public:
    static std::shared_ptr<NameCache> instance()
    {
        static const auto cache = std::make_shared<NameCache>(Key{});
        return cache;
    }

    explicit NameCache(Key)
    {
        cookies::initCurlOnce();
        m_share = curl_share_init();
        if (m_share != nullptr) {
            curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &NameCache::lock);
            curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &NameCache::unlock);
            curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
            curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    ~NameCache() { curl_share_cleanup(m_share); }
    NameCache(const NameCache &) = delete;
    NameCache &operator=(const NameCache &) = delete;

    // Null when libcurl could not make one: requests then look up names on their own.
    CURLSH *share() const { return m_share; }

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<NameCache *>(self)->m_locks.at(data).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<NameCache *>(self)->m_locks.at(data).unlock();
    }

    CURLSH *m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

} // namespace

std::chrono::milliseconds answerTimeLimit()
{
    const std::int64_t ms = answerTimeLimitSlot().load();
    return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(AnswerTimeLimit);
}

void setAnswerTimeLimit(std::chrono::milliseconds limit)
{
    answerTimeLimitSlot().store(std::max<std::int64_t>(limit.count(), 0));
}

class Request
{
public:
    Request() : m_names(NameCache::instance())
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
    std::chrono::milliseconds answerTime{AnswerTimeLimit};

    bool send(std::string_view headers, std::string_view body);
    std::size_t read(char *buffer, std::size_t size);
    const std::string &rawHeaders() const { return m_block; }
    bool headersComplete() const { return m_blockComplete; }

private:
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *self);
    static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *self);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // A request in flight when the program ends is abandoned, not awaited.
    bool cancelled() const { return (cancel != nullptr && cancel->load()) || program_end::begun(); }
    bool startHop();
    // What is left of the whole answer's time; zero or less once it has run out.
    std::chrono::milliseconds timeLeft() const;
    void configureHop();
    void headerLine(std::string_view line);
    void blockComplete();
    bool redirectAllowed(std::string_view target) const;
    void pumpUntil(const std::function<bool()> &enough);
    void hopEnded(CURLcode result);
    void finish();

    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_headerList = nullptr;
    // Released after the handles, which leave the cache when they are cleaned up.
    std::shared_ptr<NameCache> m_names;
    std::shared_ptr<cookies::CookieStore> m_store;
    std::vector<HeaderLine> m_callerLines;
    ByteArray m_body;
    ByteArray m_pending;
    std::size_t m_pendingOffset = 0;
    // The hop under way: its address and its method (a GET after a POST goes without the
    // body).
    Text m_hopUrl;
    Text m_hopMethod;
    int m_redirects = 0;
    std::chrono::steady_clock::time_point m_deadline;
    // The current answer's header block, each line ended by CR LF, and its cookies.
    std::string m_block;
    long m_status = 0;
    bool m_blockComplete = false;
    std::vector<Text> m_blockCookies;
    Text m_location;
    // Set once the hop's header block says it is a redirect that will be followed.
    Text m_redirectTo;
    char m_error[CURL_ERROR_SIZE] = {};
    bool m_added = false;
    bool m_done = false;
};

std::size_t Request::onHeader(char *data, std::size_t size, std::size_t count, void *self)
{
    static_cast<Request *>(self)->headerLine(std::string_view(data, size * count));
    return size * count;
}

void Request::headerLine(std::string_view line)
{
    // Trailer fields of a chunked body come after the block: they are no header lines.
    if (m_blockComplete) {
        return;
    }
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    // Each answer (an interim 1xx one too) starts a block of its own: the one kept is the
    // last.
    if (line.starts_with("HTTP/")) {
        m_block.clear();
        m_blockCookies.clear();
        m_location.clear();
        const auto space = line.find(' ');
        m_status = space == std::string_view::npos ? 0 : text::toInteger(line.substr(space + 1));
    }
    m_block.append(line);
    m_block.append("\r\n");
    if (line.empty()) {
        if (m_status >= 200 || m_status == 0) {
            blockComplete();
        }
        return;
    }
    constexpr std::string_view SetCookie = "set-cookie:";
    constexpr std::string_view Location = "location:";
    if (startsWithNoCase(line, SetCookie)) {
        m_blockCookies.emplace_back(trimBlanks(line.substr(SetCookie.size())));
    } else if (startsWithNoCase(line, Location) && m_location.empty()) {
        m_location = trimBlanks(line.substr(Location.size()));
    }
}

// The whole header block is in: only now do its cookies count, so an answer that broke
// off inside its header block leaves the store as it was.
void Request::blockComplete()
{
    m_blockComplete = true;
    qCDebug(lcInternet) << "answer" << m_status;
    if (!m_blockCookies.empty() && (flags & flags::NoCookies) == 0) {
        const int taken = m_store->setFromAnswer(addressParts(m_hopUrl).host, m_blockCookies);
        qCDebug(lcInternet) << "the answer set" << m_blockCookies.size() << "cookies;" << taken
                            << "taken into the store";
    }
    if ((flags & flags::NoAutoRedirect) != 0 || !isRedirectStatus(m_status)) {
        return;
    }
    const Text target = resolveReference(m_hopUrl, m_location);
    if (target.empty() || m_redirects >= MaximumRedirects || !redirectAllowed(target)) {
        qCDebug(lcInternet) << "redirect not followed; the answer stands";
        return;
    }
    m_redirectTo = target;
}

// From http only an explicit flag lets a redirect move to https; a secure request never
// falls back to plain http.
bool Request::redirectAllowed(std::string_view target) const
{
    const Text scheme = addressParts(target).scheme;
    if ((flags & flags::Secure) != 0) {
        return scheme == "https";
    }
    return scheme == "http" || (scheme == "https" && (flags & flags::IgnoreRedirectToHttps) != 0);
}

std::size_t Request::onBody(char *data, std::size_t size, std::size_t count, void *self)
{
    auto &request = *static_cast<Request *>(self);
    // The body of a redirect that is followed is nobody's: the hop ends here.
    if (!request.m_redirectTo.empty()) {
        return 0;
    }
    request.m_pending.append(data, size * count);
    return size * count;
}

int Request::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Request *>(self)->cancelled() ? 1 : 0;
}

void Request::configureHop()
{
    // A redirect hop starts from no options; the first one has a new handle.
    if (m_redirects > 0) {
        curl_easy_reset(m_easy);
    }
    curl_easy_setopt(m_easy, CURLOPT_URL, m_hopUrl.c_str());
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_SHARE, m_names->share());
    curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, StalledAnswerSeconds);
    curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLeft().count()));
    curl_easy_setopt(m_easy, CURLOPT_PROXY, proxy.c_str());
    if (!agent.empty()) {
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, agent.c_str());
    }
    // Redirects are followed here, hop by hop, so that each hop sends its own lines and
    // cookies; libcurl only reports where a redirect points.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Request::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Request::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Request::onProgress);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);

    const bool post = m_hopMethod == "POST";
    if (post) {
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.data());
    } else if (m_hopMethod == "GET") {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_hopMethod.c_str());
    }

    // The caller's lines go out in its order; libcurl's own Accept, Expect and form
    // Content-Type are held back, since the system's stack sends none of them unasked.
    // A hop that has become a GET leaves the body's lines behind with the body.
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    const bool bodyDropped = m_hopMethod != method;
    bool ownCookieLine = false;
    for (const HeaderLine &line : m_callerLines) {
        if (bodyDropped && (line.name == "content-type" || line.name == "content-length")) {
            continue;
        }
        ownCookieLine = ownCookieLine || line.name == "cookie";
        m_headerList = curl_slist_append(m_headerList, line.sent.c_str());
    }
    if (!namesHeader(m_callerLines, "accept")) {
        m_headerList = curl_slist_append(m_headerList, "Accept:");
    }
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    if (post && !namesHeader(m_callerLines, "content-type")) {
        m_headerList = curl_slist_append(m_headerList, "Content-Type:");
    }
    // One Cookie line: a request that brings its own sends that one, as a given cookie
    // text replaces the stored cookies; otherwise the store's cookies for this hop.
    if (!ownCookieLine && (flags & flags::NoCookies) == 0) {
        const AddressParts parts = addressParts(m_hopUrl);
        const Text stored =
            m_store->cookieHeaderFor(parts.host, parts.path, parts.scheme == "https");
        if (!stored.empty()) {
            m_headerList = curl_slist_append(m_headerList, ("Cookie: " + stored).c_str());
        }
    }
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
}

std::chrono::milliseconds Request::timeLeft() const
{
    return std::chrono::ceil<std::chrono::milliseconds>(m_deadline -
                                                        std::chrono::steady_clock::now());
}

bool Request::startHop()
{
    if (timeLeft().count() <= 0) {
        qCDebug(lcInternet) << "request failed: the whole answer took too long";
        return false;
    }
    m_block.clear();
    m_blockCookies.clear();
    m_location.clear();
    m_blockComplete = false;
    m_status = 0;
    m_redirectTo.clear();
    m_error[0] = '\0';
    configureHop();
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        return false;
    }
    m_added = true;
    return true;
}

bool Request::send(std::string_view headers, std::string_view body)
{
    if (m_added || m_done) {
        return false;
    }
    const AddressParts parts = addressParts(url);
    qCDebug(lcInternet).noquote() << shown(method) << shown(withoutQuery(url))
                                  << (proxy.empty() ? "" : "by proxy");
    if (program_end::begun()) {
        qCDebug(lcInternet) << "request not sent: the program is ending";
        m_done = true;
        return false;
    }
    if (!usableHost || (proxy.empty() && isReservedInvalidName(parts.host))) {
        qCDebug(lcInternet) << "request failed: Could not resolve host (no usable host name)";
        m_done = true;
        return false;
    }
    m_body = ByteArray(body);
    m_callerLines = headerLines(headers);
    if ((flags & flags::NoCookies) == 0) {
        m_store = cookies::CookieStore::instance();
    }
    m_hopUrl = url;
    m_hopMethod = method;
    m_deadline = std::chrono::steady_clock::now() + answerTime;
    if (!startHop()) {
        m_done = true;
        return false;
    }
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
            qCDebug(lcInternet) << "request cancelled";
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
                hopEnded(message->data.result);
            }
        }
        if (m_done || enough()) {
            return;
        }
        curl_multi_poll(m_multi, nullptr, 0, CancelCheckMs, nullptr);
    }
}

void Request::hopEnded(CURLcode result)
{
    curl_multi_remove_handle(m_multi, m_easy);
    m_added = false;
    if (m_redirectTo.empty()) {
        if (result != CURLE_OK) {
            qCDebug(lcInternet) << "request failed:" << curl_easy_strerror(result) << m_error;
        }
        finish();
        return;
    }
    // 303, and 301/302 after a POST, turn the request into a GET without its body, as
    // browsers and the system's stack do; 307 and 308 repeat it as it was.
    if (m_status == 303 ? m_hopMethod != "GET" : (m_status <= 302 && m_hopMethod == "POST")) {
        m_hopMethod = "GET";
        m_body.clear();
    }
    m_hopUrl = m_redirectTo;
    ++m_redirects;
    qCDebug(lcInternet).noquote() << "redirect" << m_status << "to" << shown(withoutQuery(m_hopUrl))
                                  << "as" << shown(m_hopMethod);
    if (!startHop()) {
        finish();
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
                          const CancelFlag *cancel, std::chrono::milliseconds longest)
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
    request->answerTime = std::max(answerTimeLimit(), longest);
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
