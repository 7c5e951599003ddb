// The process-wide cookie store that every request shares, standing in for the system's
// store. It lives in libcurl's cookie engine behind a lock, is loaded from a file beside
// the program at first use and saved there (mode 0600) after every change. Cookies that
// expire with the session are kept in memory only, as the system keeps them.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tess::cookies {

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

    std::vector<Cookie> list() const;
    // Adds or replaces the cookie of the same domain, path and name.
    bool set(const Cookie &cookie);
    // Parses a Set-Cookie value ("name=value; Path=/; Domain=...; Expires=...") as an
    // answer from `host` would set it. False when it is refused (a domain that does not
    // match the host, a line break or tab inside).
    bool setFromHeader(std::string_view host, std::string_view name,
                       std::string_view valueWithAttributes);
    bool remove(std::string_view domain, std::string_view path, std::string_view name);
    void clear();

    // Called (on the thread that made the change) after the store has changed.
    using Listener = std::function<void()>;
    int addChangeListener(Listener listener);
    void removeChangeListener(int id);

    // For the internet layer: lets a libcurl easy handle use the store.
    void attach(void *curlEasyHandle);
    // For the internet layer: an answer has set cookies through the engine.
    void changedByTransfer();

private:
    struct Engine;

    void ensureLoaded() const;
    void loadLocked() const;
    void saveLocked() const;
    void notify();

    std::unique_ptr<Engine> m_engine;
    mutable std::recursive_mutex m_mutex;
    // Filled at first use.
    mutable std::filesystem::path m_path;
    mutable bool m_loaded = false;
    // What the file was last written with: the same content is not written again.
    mutable std::string m_savedContent;
    std::mutex m_listenersMutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListenerId = 1;
};

} // namespace tess::cookies
