#include "platform/cookie_store.h"

#include <QCoreApplication>
#include <array>
#include <ctime>
#include <curl/curl.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::cookies {

void initCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

namespace {

constexpr std::string_view HttpOnlyPrefix = "#HttpOnly_";
constexpr std::string_view FileHeader = "# Netscape HTTP Cookie File\n";

std::vector<std::string_view> splitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

std::optional<Cookie> parseNetscapeLine(std::string_view line)
{
    Cookie cookie;
    if (line.starts_with(HttpOnlyPrefix)) {
        cookie.httpOnly = true;
        line.remove_prefix(HttpOnlyPrefix.size());
    }
    const auto fields = splitTabs(line);
    if (fields.size() != 7 || fields[0].empty()) {
        return std::nullopt;
    }
    std::string_view domain = fields[0];
    if (domain.starts_with('.')) {
        domain.remove_prefix(1);
    }
    cookie.domain = Text(domain);
    cookie.includeSubdomains = fields[1] == "TRUE";
    cookie.path = Text(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    cookie.expires = text::toInteger64(fields[4]);
    cookie.name = Text(fields[5]);
    cookie.value = Text(fields[6]);
    return cookie;
}

bool fitsInLine(std::string_view field)
{
    return field.find_first_of("\t\r\n") == std::string_view::npos &&
           field.find('\0') == std::string_view::npos;
}

Text toNetscapeLine(const Cookie &cookie)
{
    Text line;
    if (cookie.httpOnly) {
        line += HttpOnlyPrefix;
    }
    if (cookie.includeSubdomains) {
        line += '.';
    }
    line += cookie.domain;
    line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path.empty() ? Text("/") : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += text::fromInteger(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

bool isExpired(const Cookie &cookie, std::int64_t now)
{
    return cookie.expires != 0 && cookie.expires <= now;
}

std::string_view trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool sameDomainOrBelow(std::string_view host, std::string_view domain)
{
    if (host == domain) {
        return true;
    }
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// Applies one "attribute=value" part of a Set-Cookie line; false refuses the cookie.
bool applyAttribute(Cookie &cookie, std::string_view host, std::string_view part,
                    std::optional<std::int64_t> &maxAge)
{
    const auto equals = part.find('=');
    const Text key = text::toLower(trimBlanks(part.substr(0, equals)));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : trimBlanks(part.substr(equals + 1));
    if (key == "path") {
        cookie.path = value.starts_with('/') ? Text(value) : Text("/");
    } else if (key == "domain" && !value.empty()) {
        std::string_view domain = value;
        if (domain.starts_with('.')) {
            domain.remove_prefix(1);
        }
        const Text lowered = text::toLower(domain);
        if (!sameDomainOrBelow(host, lowered)) {
            return false;
        }
        cookie.domain = lowered;
        cookie.includeSubdomains = true;
    } else if (key == "expires" && !maxAge) {
        const Text date(value);
        const std::time_t when = curl_getdate(date.c_str(), nullptr);
        if (when != -1) {
            cookie.expires = when <= 0 ? 1 : when;
        }
    } else if (key == "max-age") {
        maxAge = text::toInteger64(value);
    } else if (key == "secure") {
        cookie.secure = true;
    } else if (key == "httponly") {
        cookie.httpOnly = true;
    }
    return true;
}

} // namespace

struct CookieStore::Engine
{
    CURLSH *share = nullptr;
    // Used under the store's mutex for listing and changing the shared cookies.
    CURL *control = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<Engine *>(self)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<Engine *>(self)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    Engine()
    {
        initCurlOnce();
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Engine::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Engine::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        control = curl_easy_init();
        curl_easy_setopt(control, CURLOPT_SHARE, share);
        curl_easy_setopt(control, CURLOPT_COOKIEFILE, "");
    }
    ~Engine()
    {
        curl_easy_cleanup(control);
        curl_share_cleanup(share);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void add(const Text &line) const
    {
        curl_easy_setopt(control, CURLOPT_COOKIELIST, line.c_str());
    }

    std::vector<Text> lines() const
    {
        std::vector<Text> result;
        curl_slist *list = nullptr;
        if (curl_easy_getinfo(control, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
            return result;
        }
        for (const curl_slist *item = list; item != nullptr; item = item->next) {
            result.emplace_back(item->data);
        }
        curl_slist_free_all(list);
        return result;
    }
};

std::shared_ptr<CookieStore> CookieStore::instance()
{
    // Held by every running request too, so the store outlives an abandoned worker.
    static const auto store = std::make_shared<CookieStore>(Key{});
    return store;
}

CookieStore::CookieStore(Key) : m_engine(std::make_unique<Engine>()) {}

CookieStore::~CookieStore() = default;

void CookieStore::setFilePath(const std::filesystem::path &path)
{
    {
        const std::lock_guard lock(m_mutex);
        m_path = path;
        m_savedContent.clear();
        m_engine->add("ALL");
        loadLocked();
        m_loaded = true;
    }
    notify();
}

std::filesystem::path CookieStore::filePath() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_path.empty()) {
        return m_path;
    }
    const QString folder = QCoreApplication::instance() != nullptr
                               ? QCoreApplication::applicationDirPath()
                               : QString::fromLatin1(".");
    return std::filesystem::path(folder.toStdString()) / FileName;
}

void CookieStore::ensureLoaded() const
{
    const std::lock_guard lock(m_mutex);
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (m_path.empty()) {
        m_path = filePath();
    }
    loadLocked();
}

void CookieStore::loadLocked() const
{
    const ByteArray content = text::readFileBytes(m_path);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string_view line(content.data() + start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        start = end + 1;
        if (line.starts_with('#') && !line.starts_with(HttpOnlyPrefix)) {
            continue;
        }
        const auto cookie = parseNetscapeLine(line);
        if (cookie && !isExpired(*cookie, now)) {
            m_engine->add(toNetscapeLine(*cookie));
        }
    }
}

void CookieStore::saveLocked() const
{
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::string content(FileHeader);
    for (const Text &line : m_engine->lines()) {
        const auto cookie = parseNetscapeLine(line);
        if (cookie && cookie->expires != 0 && !isExpired(*cookie, now)) {
            content += toNetscapeLine(*cookie);
            content += '\n';
        }
    }
    // Most answers with cookies change nothing in the file (session cookies, a cookie
    // stored again after the transfer stored it); rewriting it then is wasted work.
    std::error_code error;
    if (content == m_savedContent && std::filesystem::exists(m_path, error)) {
        return;
    }
    // Written beside the target and renamed over it, so a crash never leaves half a file;
    // created 0600 whatever the umask, since the cookies hold the member's login.
    std::filesystem::path temporary = m_path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    std::size_t offset = 0;
    while (written && offset < content.size()) {
        const ssize_t n = ::write(fd, content.data() + offset, content.size() - offset);
        written = n > 0;
        offset += written ? static_cast<std::size_t>(n) : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        m_savedContent.clear();
        return;
    }
    m_savedContent = std::move(content);
}

std::vector<Cookie> CookieStore::list() const
{
    ensureLoaded();
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<Cookie> result;
    const std::lock_guard lock(m_mutex);
    for (const Text &line : m_engine->lines()) {
        auto cookie = parseNetscapeLine(line);
        if (cookie && !isExpired(*cookie, now)) {
            result.push_back(std::move(*cookie));
        }
    }
    return result;
}

bool CookieStore::set(const Cookie &cookie)
{
    if (cookie.domain.empty() || cookie.name.empty() || !fitsInLine(cookie.domain) ||
        !fitsInLine(cookie.path) || !fitsInLine(cookie.name) || !fitsInLine(cookie.value)) {
        return false;
    }
    ensureLoaded();
    {
        const std::lock_guard lock(m_mutex);
        m_engine->add(toNetscapeLine(cookie));
        saveLocked();
    }
    notify();
    return true;
}

bool CookieStore::setFromHeader(std::string_view host, std::string_view name,
                                std::string_view valueWithAttributes)
{
    const Text answeringHost = text::toLower(host);
    Cookie cookie;
    cookie.domain = answeringHost;
    std::string_view rest = valueWithAttributes;
    const auto semicolon = rest.find(';');
    const std::string_view first = trimBlanks(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    cookie.name = Text(trimBlanks(name));
    cookie.value = Text(first);
    if (cookie.name.empty()) {
        // A nameless cookie: its first part is the whole cookie, as "name=value" or bare.
        const auto equals = first.find('=');
        cookie.name = Text(trimBlanks(first.substr(0, equals)));
        cookie.value =
            equals == std::string_view::npos ? Text() : Text(trimBlanks(first.substr(equals + 1)));
    }
    std::optional<std::int64_t> maxAge;
    while (!rest.empty()) {
        const auto next = rest.find(';');
        if (!applyAttribute(cookie, answeringHost, rest.substr(0, next), maxAge)) {
            return false;
        }
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
    if (maxAge) {
        cookie.expires = *maxAge <= 0 ? 1 : static_cast<std::int64_t>(std::time(nullptr)) + *maxAge;
    }
    return set(cookie);
}

bool CookieStore::remove(std::string_view domain, std::string_view path, std::string_view name)
{
    ensureLoaded();
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    bool found = false;
    {
        const std::lock_guard lock(m_mutex);
        for (const Text &line : m_engine->lines()) {
            auto cookie = parseNetscapeLine(line);
            if (cookie && !isExpired(*cookie, now) && cookie->domain == domain &&
                cookie->path == path && cookie->name == name) {
                // The engine replaces the cookie with an expired one and drops it then.
                cookie->expires = 1;
                m_engine->add(toNetscapeLine(*cookie));
                found = true;
            }
        }
        if (found) {
            saveLocked();
        }
    }
    if (found) {
        notify();
    }
    return found;
}

void CookieStore::clear()
{
    ensureLoaded();
    {
        const std::lock_guard lock(m_mutex);
        m_engine->add("ALL");
        saveLocked();
    }
    notify();
}

int CookieStore::addChangeListener(Listener listener)
{
    const std::lock_guard lock(m_listenersMutex);
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void CookieStore::removeChangeListener(int id)
{
    const std::lock_guard lock(m_listenersMutex);
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

void CookieStore::notify()
{
    std::vector<Listener> listeners;
    {
        const std::lock_guard lock(m_listenersMutex);
        for (const auto &entry : m_listeners) {
            listeners.push_back(entry.second);
        }
    }
    for (const Listener &listener : listeners) {
        listener();
    }
}

void CookieStore::attach(void *curlEasyHandle)
{
    ensureLoaded();
    curl_easy_setopt(static_cast<CURL *>(curlEasyHandle), CURLOPT_SHARE, m_engine->share);
    curl_easy_setopt(static_cast<CURL *>(curlEasyHandle), CURLOPT_COOKIEFILE, "");
}

void CookieStore::changedByTransfer()
{
    {
        const std::lock_guard lock(m_mutex);
        saveLocked();
    }
    notify();
}

} // namespace tess::cookies
