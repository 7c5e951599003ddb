// The two-way mirror between the browser's cookie jar and the program's cookie store
// (part of the browser unit, target platform_browser; it names no engine type, so it runs
// without a browser too). Diagnosed through the logging category "tessarine.browser"
// (off by default; names and counts only, never values).
#pragma once

#include "platform/cookie_store.h"

#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <map>
#include <memory>

namespace tess::browser {

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

// What the mirror does to the browser's jar.
class BrowserCookieJar
{
public:
    virtual ~BrowserCookieJar() = default;
    virtual void setCookie(const QNetworkCookie &cookie, const QUrl &origin) = 0;
    virtual void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin) = 0;
};

// Keeps the browser's jar and the program's store holding the same cookies. The browser
// reports a replaced cookie as removed and then added: a removal waits a moment, counted
// from its own report, and is dropped when the same cookie comes back, so a replacement is
// one change of the store (one save), and the store and its file hold the cookie all the
// while. A removal that stays one (a logout) reaches the store after that moment, or at the
// program's end.
class CookieMirror : public QObject
{
public:
    // How long a removal waits for the addition that would make it a replacement.
    static constexpr std::chrono::milliseconds RemovalWait{250};

    // Lives on the thread that makes it; the browser's reports arrive there.
    CookieMirror(std::unique_ptr<BrowserCookieJar> jar, QObject *parent);
    ~CookieMirror() override;
    CookieMirror(const CookieMirror &) = delete;
    CookieMirror &operator=(const CookieMirror &) = delete;

    void onBrowserCookieAdded(const QNetworkCookie &browserCookie);
    void onBrowserCookieRemoved(const QNetworkCookie &browserCookie);
    // Hands the removals still waiting to the store now (their wait has ended, the program
    // ends, or the mirror goes).
    void applyWaitingRemovals();

private:
    struct Key
    {
        Text domain;
        Text path;
        Text name;

        auto operator<=>(const Key &) const = default;
    };
    struct Relay;

    using RemovalClock = std::chrono::steady_clock;
    struct WaitingRemoval
    {
        cookies::Cookie cookie;
        RemovalClock::time_point due;
    };

    static Key keyOf(const cookies::Cookie &cookie);
    std::map<Key, cookies::Cookie> storeCookies() const;
    void pushStoreToBrowser();
    // Hands the removals whose wait has ended to the store, and waits for the next.
    void applyDueRemovals();
    void waitForNextRemoval();
    void applyRemovals(const std::map<Key, WaitingRemoval> &removals);

    std::shared_ptr<cookies::CookieStore> m_store;
    std::unique_ptr<BrowserCookieJar> m_jar;
    // What the browser holds as far as this mirror knows: every cookie it reported and
    // every cookie pushed into it. Comparing against it tells the browser's echo of a
    // pushed cookie from a new one, so nothing bounces back and forth.
    std::map<Key, cookies::Cookie> m_known;
    // Removed in the browser, still in the store until RemovalWait has passed since the
    // report.
    std::map<Key, WaitingRemoval> m_waitingRemovals;
    // Runs until the earliest waiting removal is due.
    QTimer m_removalTimer;
    std::shared_ptr<Relay> m_relay;
    int m_listenerId = 0;
    int m_exitListenerId = 0;
};

} // namespace tess::browser
