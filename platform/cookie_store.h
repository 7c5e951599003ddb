// The process-wide cookie store that every request shares, standing in for the system's
// store. It is held in memory behind a lock, loaded from a file beside the program at
// first use and saved there (mode 0600) after every change, merged under a file lock with
// what other processes of the tool wrote meanwhile. Cookies that expire with the session
// are kept in memory only, as the system keeps them. Diagnosed through the logging
// category "tessarine.cookies" (off by default; names and values never appear).
#pragma once

#include "platform/text.h"

#include <QLoggingCategory>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tess::cookies {

Q_DECLARE_LOGGING_CATEGORY(lcCookies)

// libcurl's process set-up, done once whatever thread asks first.
void initCurlOnce();

struct Cookie
{
    // Without a leading dot; includeSubdomains says whether hosts below it match too.
    Text domain;
    bool includeSubdomains = false;
    Text path = "/";
    bool secure = false;
    // Seconds since 1970; 0 for a cookie that ends with the session.
    std::int64_t expires = 0;
    Text name;
    Text value;
    bool httpOnly = false;

    bool operator==(const Cookie &) const = default;
};

// The latest expiry an answer can give a cookie: the end of 9999 (UTC), the last moment a
// cookie date can name and one that every holder of the cookie (the file, Qt's dates, the
// browser) keeps. A later Expires or a larger Max-Age stands for it.
inline constexpr std::int64_t LatestExpiry = 253402300799;

// The file name beside the program.
inline constexpr std::string_view FileName = "cookies.txt";

class CookieStore
{
    struct Key
    {
        explicit Key() = default;
    };

public:
    // The one store of the process. Requests keep it alive while they run, so a worker
    // that outlives its caller never touches a destroyed store.
    static std::shared_ptr<CookieStore> instance();

    // Only instance() makes one: nobody else can name the key.
    explicit CookieStore(Key);
    ~CookieStore();
    CookieStore(const CookieStore &) = delete;
    CookieStore &operator=(const CookieStore &) = delete;

    // Forgets every cookie and loads the given file instead (tests; the default is the
    // program's folder).
    void setFilePath(const std::filesystem::path &path);
    std::filesystem::path filePath() const;

    // Every live cookie, oldest first.
    std::vector<Cookie> list() const;
    // The live cookie of that domain, path and name, if the store holds one.
    std::optional<Cookie> find(std::string_view domain, std::string_view path,
                               std::string_view name) const;
    // Adds or replaces the cookie of the same domain, path and name; a cookie whose expiry
    // has passed deletes it. False when it is refused: no domain or name, a name and value
    // of more than 4096 bytes together, a control byte (tab and line breaks included) in a
    // field, or a domain cookie for a public suffix. A domain keeps at most 180 cookies and
    // the store 3000; past that expired ones go first, then the least recently set or sent
    // (of cookies sent together, the one set longest ago).
    bool set(const Cookie &cookie);
    // Parses a Set-Cookie value ("name=value; Path=/; Domain=...; Expires=...") as an
    // answer from `host` would set it. A Max-Age that is no whole number and an Expires
    // that cannot be read are ignored; zero or below (a date before 1970) deletes. An empty `name`
    // takes the name from the value's first part ("k=v"). False when it is refused: no name at all,
    // a domain that does not match the host or is a public suffix above it, or what set() refuses.
    bool setFromHeader(std::string_view host, std::string_view name,
                       std::string_view valueWithAttributes);
    // The Set-Cookie lines' values ("name=value; attributes") of one answer from `host`,
    // taken together with one save. Returns how many were taken.
    int setFromAnswer(std::string_view host, const std::vector<Text> &setCookieValues);
    bool remove(std::string_view domain, std::string_view path, std::string_view name);
    void clear();

    // The "name=value; ..." text of a Cookie line for a request to `host` and `path`
    // (query left out), longer paths first, then older cookies first; empty when none
    // matches. `secure`: the request goes over https.
    Text cookieHeaderFor(std::string_view host, std::string_view path, bool secure) const;

    // The process ends right after this: the exit listeners hand over what they hold, what
    // is still unsaved is written, and the store stays locked, so that no worker begins a
    // write of the file that the end would cut off.
    void saveForExit();

    using Listener = std::function<void()>;
    // Called (on the thread that made the change) after the store has changed.
    int addChangeListener(Listener listener);
    void removeChangeListener(int id);
    // Called by saveForExit, on its thread, before it saves: a holder of changes not yet
    // made here (the browser's mirror) makes them.
    int addExitListener(Listener listener);
    void removeExitListener(int id);

private:
    class Listeners
    {
    public:
        int add(Listener listener);
        void remove(int id);
        // Calls each outside the lock, so that a listener may add or remove one.
        void callAll();

    private:
        std::mutex m_mutex;
        std::vector<std::pair<int, Listener>> m_listeners;
        int m_nextId = 1;
    };

    struct Entry
    {
        Cookie cookie;
        // Order of creation: a replaced cookie keeps its place.
        std::uint64_t created = 0;
        // When it was last set or sent (same counter; the cookies of one request share a
        // stamp): the least recently used go first when a limit is reached.
        std::uint64_t lastUsed = 0;
    };
    // By domain, then by path and name joined by a tab (which no field holds), so that
    // loading is linear and a request looks at its own domains only.
    using DomainCookies = std::unordered_map<Text, Entry>;
    using Table = std::unordered_map<Text, DomainCookies>;

    void ensureLoaded() const;
    void loadLocked() const;
    void saveLocked() const;
    // Changes the cookie here and marks it for the next save.
    void putLocked(const Cookie &cookie, std::int64_t now) const;
    // Only changes the cookie in memory (taking over what the file holds); its entry, or
    // null when the cookie was deleted.
    Entry *applyLocked(const Cookie &cookie, std::int64_t now) const;
    // The entry of that domain, path and name, expired or not; null when there is none.
    const Entry *entryLocked(std::string_view domain, std::string_view path,
                             std::string_view name) const;
    // Deletes the least recently used cookies past the limits, as a change of this store;
    // returns their keys ("domain TAB path TAB name").
    std::vector<std::string> enforceLimitsLocked(std::int64_t now) const;
    std::uint64_t nextStamp() const { return m_nextStamp++; }
    void notify();

    mutable std::recursive_mutex m_mutex;
    mutable Table m_cookies;
    mutable std::uint64_t m_nextStamp = 1;
    // Keys ("domain TAB path TAB name") changed here since the last save that reached the
    // file: they win over the file when it is merged.
    mutable std::unordered_set<std::string> m_changed;
    // After clear(): the file is written from this store alone, not merged.
    mutable bool m_replaceFile = false;
    // Filled at first use.
    mutable std::filesystem::path m_path;
    mutable bool m_loaded = false;
    Listeners m_changeListeners;
    Listeners m_exitListeners;
};

} // namespace tess::cookies
