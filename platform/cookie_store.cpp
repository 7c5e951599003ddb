#include "platform/cookie_store.h"

#include "platform/cookie_date.h"
#include "platform/partial_file.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <fcntl.h>
#include <libpsl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace tess::cookies {

Q_LOGGING_CATEGORY(lcCookies, "tessarine.cookies", QtWarningMsg)

void initCurlOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

namespace {

constexpr std::string_view HttpOnlyPrefix = "#HttpOnly_";
// Limits as browsers keep them: a larger cookie is refused; past the counts expired
// cookies go first, then the least recently used. They bound a cookie's size and how many
// a domain and the whole store hold, and so the file and the memory the store takes; not
// the length of a Cookie line (180 cookies of 4096 bytes make one of some 720 KB).
constexpr std::size_t MaxNameAndValueBytes = 4096;
constexpr std::size_t MaxCookiesPerDomain = 180;
constexpr std::size_t MaxCookies = 3000;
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

// Control bytes (tab and line breaks among them) would break the file's lines or a
// request's Cookie line.
bool fitsInLine(std::string_view field)
{
    return std::none_of(field.begin(), field.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The public suffix list of the system (the newer of libpsl's own copy and the installed
// file). Kept for the life of the process: a worker may still ask while the program ends.
const psl_ctx_t *publicSuffixList()
{
    static const psl_ctx_t *const list = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

// "com", "com.cn", "github.io": names under which anybody can register a domain. A text
// with a NUL byte is none (and never storable anyway).
bool isPublicSuffix(const Text &domain)
{
    return domain.find('\0') == Text::npos &&
           psl_is_public_suffix(publicSuffixList(), domain.c_str()) != 0;
}

// A Domain attribute above the host must be no public suffix, so that a shop's answer
// cannot set a cookie that every site under "com" gets; an address (127.0.0.1) takes only
// itself. Both texts are lower case.
bool isAcceptableCookieDomain(const Text &host, const Text &domain)
{
    return host.find('\0') == Text::npos && domain.find('\0') == Text::npos &&
           psl_is_cookie_domain_acceptable(publicSuffixList(), host.c_str(), domain.c_str()) != 0;
}

bool isStorable(const Cookie &cookie)
{
    return !cookie.domain.empty() && !cookie.name.empty() &&
           cookie.name.size() + cookie.value.size() <= MaxNameAndValueBytes &&
           fitsInLine(cookie.domain) && fitsInLine(cookie.path) && fitsInLine(cookie.name) &&
           fitsInLine(cookie.value) && !(cookie.includeSubdomains && isPublicSuffix(cookie.domain));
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

// Max-Age's seconds: "-" or a digit first, digits only after it; anything else is no
// Max-Age at all, so the cookie keeps its other expiry. More digits than the type holds
// mean as long as it holds.
std::optional<std::int64_t> parseMaxAge(std::string_view value)
{
    const bool negative = value.starts_with('-');
    const std::string_view digits = negative ? value.substr(1) : value;
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (negative) {
        return 0;
    }
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t seconds = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        if (seconds > (Largest - digit) / 10) {
            return Largest;
        }
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

// Applies one "attribute=value" part of a Set-Cookie line; false refuses the cookie.
bool applyAttribute(Cookie &cookie, const Text &host, std::string_view part,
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
        if (!sameDomainOrBelow(host, lowered) || !isAcceptableCookieDomain(host, lowered)) {
            return false;
        }
        cookie.domain = lowered;
        // A host that is itself a public suffix keeps its cookie to itself.
        cookie.includeSubdomains = !isPublicSuffix(lowered);
    } else if (key == "expires" && !maxAge) {
        // A date that cannot be read is ignored.
        if (const auto when = parseCookieDate(value)) {
            cookie.expires = std::clamp<std::int64_t>(*when, 1, LatestExpiry);
        }
    } else if (key == "max-age") {
        if (const auto seconds = parseMaxAge(value)) {
            maxAge = seconds;
        }
    } else if (key == "secure") {
        cookie.secure = true;
    } else if (key == "httponly") {
        cookie.httpOnly = true;
    }
    return true;
}

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool isLasting(const Cookie &cookie, std::int64_t now)
{
    return cookie.expires != 0 && !isExpired(cookie, now);
}

// The cookie a Set-Cookie value makes for an answer from `host`; nothing when refused.
std::optional<Cookie> parseSetCookie(std::string_view host, std::string_view name,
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
        // A nameless call carries the whole "name=value" in its first part; a part without
        // "=" or with nothing before it ("=x; expires=...") names no cookie.
        const auto equals = first.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        cookie.name = Text(trimBlanks(first.substr(0, equals)));
        cookie.value = Text(trimBlanks(first.substr(equals + 1)));
    }
    if (cookie.name.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> maxAge;
    while (!rest.empty()) {
        const auto next = rest.find(';');
        if (!applyAttribute(cookie, answeringHost, rest.substr(0, next), maxAge)) {
            return std::nullopt;
        }
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    }
    if (maxAge) {
        // Both terms are far below the type's limit, so the sum cannot overflow.
        cookie.expires =
            *maxAge <= 0 ? 1
                         : std::min(LatestExpiry, nowSeconds() + std::min(*maxAge, LatestExpiry));
    }
    if (!isStorable(cookie)) {
        return std::nullopt;
    }
    return cookie;
}

// RFC 6265 path-match: the cookie's path is the request path or a folder above it.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (cookiePath.empty() || requestPath == cookiePath) {
        return true;
    }
    return requestPath.starts_with(cookiePath) &&
           (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

Text innerKey(const Cookie &cookie)
{
    return cookie.path + '\t' + cookie.name;
}

std::string flatKey(const Cookie &cookie)
{
    return cookie.domain + '\t' + innerKey(cookie);
}

// Holds an exclusive lock on a file beside the cookie file while the file is merged and
// replaced, so two processes of the tool never write over each other's cookies.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path &cookieFile)
    {
        std::filesystem::path lockPath = cookieFile;
        lockPath += ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            qCDebug(lcCookies) << "no lock file beside the cookie file:" << std::strerror(errno);
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) {
            ::close(m_fd); // releases the lock
        }
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

void warnNotSaved(const std::filesystem::path &path, int error)
{
    qCWarning(lcCookies).nospace()
        << "cannot write the cookie file " << QString::fromStdString(path.string()) << " ("
        << std::strerror(error) << "); the changes wait for the next save";
}

bool writeFileReplacing(const std::filesystem::path &path, const std::string &content)
{
    // Written beside the target and renamed over it, so a crash never leaves half a file;
    // created 0600 whatever the umask, since the cookies hold the member's login.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    // Always a new file: whatever stands at the name (a stale file, a link to somewhere
    // else) goes first and is never written through.
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        warnNotSaved(path, errno);
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    std::size_t offset = 0;
    while (written && offset < content.size()) {
        const ssize_t n = ::write(fd, content.data() + offset, content.size() - offset);
        written = n > 0 || (n < 0 && errno == EINTR);
        offset += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    written = written && files::namesOpenFile(fd, temporary);
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        warnNotSaved(path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The file's lines in one pass; a later line for the same cookie wins.
void parseFile(std::string_view content, std::int64_t now,
               const std::function<void(Cookie &&)> &take, int &skipped)
{
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        std::string_view line = content.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        start = end + 1;
        if (line.empty() || (line.starts_with('#') && !line.starts_with(HttpOnlyPrefix))) {
            continue;
        }
        auto cookie = parseNetscapeLine(line);
        if (!cookie || !isStorable(*cookie)) {
            ++skipped;
        } else if (!isExpired(*cookie, now)) {
            take(std::move(*cookie));
        }
    }
}

} // namespace

std::shared_ptr<CookieStore> CookieStore::instance()
{
    // Held by every running request too, so the store outlives an abandoned worker.
    static const auto store = std::make_shared<CookieStore>(Key{});
    return store;
}

CookieStore::CookieStore(Key) {}

CookieStore::~CookieStore() = default;

void CookieStore::setFilePath(const std::filesystem::path &path)
{
    {
        const std::lock_guard lock(m_mutex);
        m_path = path;
        m_cookies.clear();
        m_changed.clear();
        m_replaceFile = false;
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
    const text::FileRead file = text::readRegularFile(m_path);
    if (file.status == text::FileRead::Status::Unreadable) {
        // Kept as it is: a save never replaces a file it could not read.
        qCDebug(lcCookies) << "the cookie file cannot be read; it is left alone:"
                           << QString::fromStdString(m_path.string());
        return;
    }
    int skipped = 0;
    std::size_t count = 0;
    const std::int64_t now = nowSeconds();
    parseFile(
        file.bytes, now,
        [this, &count](Cookie &&cookie) {
            ++count;
            auto [at, inserted] = m_cookies[cookie.domain].try_emplace(innerKey(cookie));
            if (inserted) {
                at->second.created = nextStamp();
            }
            at->second.lastUsed = nextStamp();
            at->second.cookie = std::move(cookie);
        },
        skipped);
    // A file from before the limits (or from another program) may hold more.
    const std::size_t dropped = enforceLimitsLocked(now).size();
    qCDebug(lcCookies) << "loaded" << count << "cookies," << skipped << "unreadable lines skipped,"
                       << dropped << "past the limits dropped, from"
                       << QString::fromStdString(m_path.string());
}

void CookieStore::putLocked(const Cookie &cookie, std::int64_t now) const
{
    m_changed.insert(flatKey(cookie));
    if (Entry *entry = applyLocked(cookie, now)) {
        entry->lastUsed = nextStamp(); // set again is used, even unchanged
    }
}

CookieStore::Entry *CookieStore::applyLocked(const Cookie &cookie, std::int64_t now) const
{
    if (isExpired(cookie, now)) {
        const auto domain = m_cookies.find(cookie.domain);
        if (domain != m_cookies.end()) {
            domain->second.erase(innerKey(cookie));
            if (domain->second.empty()) {
                m_cookies.erase(domain);
            }
        }
        return nullptr;
    }
    auto [at, inserted] = m_cookies[cookie.domain].try_emplace(innerKey(cookie));
    if (inserted) {
        at->second.created = nextStamp();
    }
    if (inserted || at->second.cookie != cookie) {
        at->second.lastUsed = nextStamp();
        at->second.cookie = cookie;
    }
    return &at->second;
}

std::vector<std::string> CookieStore::enforceLimitsLocked(std::int64_t now) const
{
    // Each cookie by its place in the table, ranked to go: expired ones first, then the
    // least recently used, and of those used at the same moment (sent in one request) the
    // oldest. Erasing one entry leaves the others' places valid.
    struct Ranked
    {
        std::uint64_t lastUsed;
        std::uint64_t created;
        Table::iterator domain;
        DomainCookies::iterator at;
    };
    std::vector<Ranked> ranked;
    const auto rank = [&ranked, now](Table::iterator domain, DomainCookies::iterator at) {
        const Entry &entry = at->second;
        ranked.push_back(
            {isExpired(entry.cookie, now) ? 0 : entry.lastUsed, entry.created, domain, at});
    };
    std::vector<std::string> dropped;
    const auto dropFirst = [this, &ranked, &dropped](std::size_t count) {
        std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count),
                         ranked.end(), [](const Ranked &a, const Ranked &b) {
                             return std::tie(a.lastUsed, a.created) <
                                    std::tie(b.lastUsed, b.created);
                         });
        for (std::size_t i = 0; i < count; ++i) {
            const Ranked &gone = ranked[i];
            std::string key = flatKey(gone.at->second.cookie);
            m_changed.insert(key);
            dropped.push_back(std::move(key));
            gone.domain->second.erase(gone.at);
        }
    };

    std::size_t total = 0;
    for (auto domain = m_cookies.begin(); domain != m_cookies.end(); ++domain) {
        if (domain->second.size() > MaxCookiesPerDomain) {
            ranked.clear();
            for (auto at = domain->second.begin(); at != domain->second.end(); ++at) {
                rank(domain, at);
            }
            dropFirst(domain->second.size() - MaxCookiesPerDomain);
        }
        total += domain->second.size();
    }
    if (total > MaxCookies) {
        ranked.clear();
        for (auto domain = m_cookies.begin(); domain != m_cookies.end(); ++domain) {
            for (auto at = domain->second.begin(); at != domain->second.end(); ++at) {
                rank(domain, at);
            }
        }
        dropFirst(total - MaxCookies);
    }
    if (!dropped.empty()) {
        std::erase_if(m_cookies, [](const auto &domain) { return domain.second.empty(); });
        qCDebug(lcCookies) << "dropped" << dropped.size()
                           << "least recently used cookies past the limits";
    }
    return dropped;
}

void CookieStore::saveLocked() const
{
    if (m_changed.empty() && !m_replaceFile) {
        return;
    }
    const std::int64_t now = nowSeconds();
    const FileLock fileLock(m_path);
    const text::FileRead file = text::readRegularFile(m_path);
    if (file.status == text::FileRead::Status::Unreadable) {
        qCWarning(lcCookies) << "the cookie file cannot be read; it is not replaced and the "
                                "changes wait for the next save:"
                             << QString::fromStdString(m_path.string());
        return;
    }

    // What another process of the tool wrote meanwhile stays, unless changed here.
    std::unordered_map<std::string, Cookie> merged;
    if (file.status == text::FileRead::Status::Read && !m_replaceFile) {
        int skipped = 0;
        parseFile(
            file.bytes, now,
            [&merged](Cookie &&cookie) {
                std::string key = flatKey(cookie);
                merged.insert_or_assign(std::move(key), std::move(cookie));
            },
            skipped);
        for (const std::string &key : m_changed) {
            merged.erase(key);
        }
        // The store takes on the other process's lasting cookies, and loses those it
        // deleted; its own changes go into the file. What is taken over is no change of
        // this store's own, so a later save lets the file win for it.
        std::vector<Cookie> gone;
        for (const auto &[domain, cookies] : m_cookies) {
            for (const auto &[inner, entry] : cookies) {
                const std::string key = flatKey(entry.cookie);
                if (!isLasting(entry.cookie, now)) {
                    continue;
                }
                if (m_changed.contains(key)) {
                    merged.insert_or_assign(key, entry.cookie);
                } else if (!merged.contains(key)) {
                    gone.push_back(entry.cookie);
                }
            }
        }
        for (Cookie &cookie : gone) {
            cookie.expires = 1;
            applyLocked(cookie, now);
        }
        for (const auto &[key, cookie] : merged) {
            if (!m_changed.contains(key)) {
                applyLocked(cookie, now);
            }
        }
        for (const std::string &key : enforceLimitsLocked(now)) {
            merged.erase(key);
        }
    } else {
        for (const auto &[domain, cookies] : m_cookies) {
            for (const auto &[inner, entry] : cookies) {
                if (isLasting(entry.cookie, now)) {
                    merged.emplace(flatKey(entry.cookie), entry.cookie);
                }
            }
        }
    }

    std::vector<const std::pair<const std::string, Cookie> *> ordered;
    ordered.reserve(merged.size());
    for (const auto &entry : merged) {
        ordered.push_back(&entry);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    std::string content(FileHeader);
    for (const auto *entry : ordered) {
        content += toNetscapeLine(entry->second);
        content += '\n';
    }
    // Most answers with cookies change nothing in the file (session cookies, a cookie
    // stored again); rewriting it then is wasted work.
    if (file.status != text::FileRead::Status::Read || content != file.bytes) {
        if (!writeFileReplacing(m_path, content)) {
            // The changes stay pending: were they forgotten, the next save would read their
            // absence from the file as another process deleting them.
            return;
        }
        qCDebug(lcCookies) << "saved" << merged.size() << "lasting cookies";
    }
    m_changed.clear();
    m_replaceFile = false;
}

std::vector<Cookie> CookieStore::list() const
{
    ensureLoaded();
    const std::int64_t now = nowSeconds();
    std::vector<const Entry *> live;
    const std::lock_guard lock(m_mutex);
    for (const auto &[domain, cookies] : m_cookies) {
        for (const auto &[inner, entry] : cookies) {
            if (!isExpired(entry.cookie, now)) {
                live.push_back(&entry);
            }
        }
    }
    std::sort(live.begin(), live.end(),
              [](const Entry *a, const Entry *b) { return a->created < b->created; });
    std::vector<Cookie> result;
    result.reserve(live.size());
    for (const Entry *entry : live) {
        result.push_back(entry->cookie);
    }
    return result;
}

bool CookieStore::set(const Cookie &cookie)
{
    if (!isStorable(cookie)) {
        qCDebug(lcCookies) << "refused a cookie with an empty field or a control byte";
        return false;
    }
    ensureLoaded();
    {
        const std::lock_guard lock(m_mutex);
        const std::int64_t now = nowSeconds();
        putLocked(cookie, now);
        enforceLimitsLocked(now);
        saveLocked();
    }
    notify();
    return true;
}

bool CookieStore::setFromHeader(std::string_view host, std::string_view name,
                                std::string_view valueWithAttributes)
{
    const auto cookie = parseSetCookie(host, name, valueWithAttributes);
    if (!cookie) {
        qCDebug(lcCookies) << "refused a cookie of an answer (no name, a foreign domain or a "
                              "control byte)";
        return false;
    }
    return set(*cookie);
}

int CookieStore::setFromAnswer(std::string_view host, const std::vector<Text> &setCookieValues)
{
    std::vector<Cookie> taken;
    for (const Text &value : setCookieValues) {
        if (auto cookie = parseSetCookie(host, {}, value)) {
            taken.push_back(std::move(*cookie));
        }
    }
    if (taken.size() != setCookieValues.size()) {
        qCDebug(lcCookies) << "refused" << setCookieValues.size() - taken.size()
                           << "cookies of an answer (no name, a foreign domain or a control byte)";
    }
    if (taken.empty()) {
        return 0;
    }
    ensureLoaded();
    {
        const std::lock_guard lock(m_mutex);
        const std::int64_t now = nowSeconds();
        for (const Cookie &cookie : taken) {
            putLocked(cookie, now);
        }
        enforceLimitsLocked(now);
        saveLocked();
    }
    notify();
    return static_cast<int>(taken.size());
}

const CookieStore::Entry *CookieStore::entryLocked(std::string_view domain, std::string_view path,
                                                   std::string_view name) const
{
    const auto inDomain = m_cookies.find(Text(domain));
    if (inDomain == m_cookies.end()) {
        return nullptr;
    }
    const auto at = inDomain->second.find(Text(path) + '\t' + Text(name));
    return at == inDomain->second.end() ? nullptr : &at->second;
}

std::optional<Cookie> CookieStore::find(std::string_view domain, std::string_view path,
                                        std::string_view name) const
{
    ensureLoaded();
    const std::lock_guard lock(m_mutex);
    const Entry *entry = entryLocked(domain, path, name);
    if (entry == nullptr || isExpired(entry->cookie, nowSeconds())) {
        return std::nullopt;
    }
    return entry->cookie;
}

bool CookieStore::remove(std::string_view domain, std::string_view path, std::string_view name)
{
    ensureLoaded();
    bool found = false;
    {
        const std::lock_guard lock(m_mutex);
        const std::int64_t now = nowSeconds();
        if (const Entry *entry = entryLocked(domain, path, name)) {
            found = !isExpired(entry->cookie, now);
            Cookie gone = entry->cookie;
            gone.expires = 1;
            putLocked(gone, now);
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

void CookieStore::saveForExit()
{
    m_exitListeners.callAll();
    m_mutex.lock(); // never unlocked: the process ends
    if (m_loaded) {
        saveLocked();
    }
}

void CookieStore::clear()
{
    ensureLoaded();
    {
        const std::lock_guard lock(m_mutex);
        m_cookies.clear();
        m_changed.clear();
        // Every cookie goes, also those another process wrote into the file.
        m_replaceFile = true;
        saveLocked();
    }
    notify();
}

Text CookieStore::cookieHeaderFor(std::string_view host, std::string_view path, bool secure) const
{
    ensureLoaded();
    const Text lowered = text::toLower(host);
    const std::int64_t now = nowSeconds();
    struct Match
    {
        std::size_t pathLength;
        std::uint64_t created;
        const Cookie *cookie;
    };
    std::vector<Match> matches;
    const std::lock_guard lock(m_mutex);
    // Every cookie of one request is used at the same moment.
    const std::uint64_t sent = nextStamp();
    // The host itself, then every domain above it ("a.b.test", "b.test", "test").
    for (std::string_view domain = lowered; !domain.empty();) {
        const auto inDomain = m_cookies.find(Text(domain));
        if (inDomain != m_cookies.end()) {
            for (auto &[inner, entry] : inDomain->second) {
                const Cookie &cookie = entry.cookie;
                const bool domainMatches =
                    cookie.includeSubdomains || domain.size() == lowered.size();
                if (domainMatches && !isExpired(cookie, now) && (secure || !cookie.secure) &&
                    pathMatches(path, cookie.path)) {
                    matches.push_back({cookie.path.size(), entry.created, &cookie});
                    entry.lastUsed = sent;
                }
            }
        }
        const auto dot = domain.find('.');
        domain = dot == std::string_view::npos ? std::string_view{} : domain.substr(dot + 1);
    }
    std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        return a.pathLength != b.pathLength ? a.pathLength > b.pathLength : a.created < b.created;
    });
    Text header;
    for (const Match &match : matches) {
        if (!header.empty()) {
            header += "; ";
        }
        header += match.cookie->name;
        header += '=';
        header += match.cookie->value;
    }
    return header;
}

int CookieStore::Listeners::add(Listener listener)
{
    const std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void CookieStore::Listeners::remove(int id)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}

void CookieStore::Listeners::callAll()
{
    std::vector<Listener> listeners;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &entry : m_listeners) {
            listeners.push_back(entry.second);
        }
    }
    for (const Listener &listener : listeners) {
        listener();
    }
}

int CookieStore::addChangeListener(Listener listener)
{
    return m_changeListeners.add(std::move(listener));
}

void CookieStore::removeChangeListener(int id)
{
    m_changeListeners.remove(id);
}

int CookieStore::addExitListener(Listener listener)
{
    return m_exitListeners.add(std::move(listener));
}

void CookieStore::removeExitListener(int id)
{
    m_exitListeners.remove(id);
}

void CookieStore::notify()
{
    m_changeListeners.callAll();
}

} // namespace tess::cookies
