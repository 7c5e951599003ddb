#include "platform/cookie_mirror.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace tess::browser {

// Names and counts only: cookie values never reach the log.
Q_LOGGING_CATEGORY(lcBrowser, "tessarine.browser", QtWarningMsg)

using cookies::Cookie;

namespace {

Text toBytes(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray toByteArray(const Text &bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A cookie as the browser reports it, in the store's terms; nullopt for a nameless
// cookie, which the store cannot hold.
std::optional<Cookie> fromBrowser(const QNetworkCookie &browserCookie)
{
    Cookie cookie;
    cookie.name = Text(browserCookie.name().constData(),
                       static_cast<std::size_t>(browserCookie.name().size()));
    if (cookie.name.empty()) {
        return std::nullopt;
    }
    cookie.value = Text(browserCookie.value().constData(),
                        static_cast<std::size_t>(browserCookie.value().size()));
    QString domain = browserCookie.domain().toLower();
    // The browser writes a domain cookie with a leading dot and a host-only one without.
    cookie.includeSubdomains = domain.startsWith(QLatin1Char('.'));
    if (cookie.includeSubdomains) {
        domain.remove(0, 1);
    }
    cookie.domain = toBytes(domain);
    cookie.path = browserCookie.path().isEmpty() ? Text("/") : toBytes(browserCookie.path());
    cookie.secure = browserCookie.isSecure();
    cookie.httpOnly = browserCookie.isHttpOnly();
    if (!browserCookie.isSessionCookie()) {
        // 0 means "ends with the session" in the store, so a date at or before 1970 is 1.
        cookie.expires =
            std::max<std::int64_t>(1, browserCookie.expirationDate().toSecsSinceEpoch());
    }
    return cookie;
}

// The address the browser files a store cookie under.
QUrl originOf(const Cookie &cookie)
{
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromUtf8(toByteArray(cookie.domain)));
    origin.setPath(QStringLiteral("/"));
    return origin;
}

QNetworkCookie toBrowser(const Cookie &cookie)
{
    QNetworkCookie browserCookie(toByteArray(cookie.name), toByteArray(cookie.value));
    // A host-only cookie carries no domain: the browser takes the origin's host for it.
    if (cookie.includeSubdomains) {
        browserCookie.setDomain(QLatin1Char('.') + QString::fromUtf8(toByteArray(cookie.domain)));
    }
    browserCookie.setPath(QString::fromUtf8(toByteArray(cookie.path)));
    browserCookie.setSecure(cookie.secure);
    browserCookie.setHttpOnly(cookie.httpOnly);
    if (cookie.expires != 0) {
        browserCookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires));
    }
    return browserCookie;
}

} // namespace

// Carries store changes over to the mirror's thread, several changes in one go.
struct CookieMirror::Relay
{
    std::mutex mutex;
    CookieMirror *target = nullptr;
    std::atomic<bool> pending = false;

    void request()
    {
        if (pending.exchange(true)) {
            return;
        }
        const std::lock_guard lock(mutex);
        if (target != nullptr) {
            // Dropped by Qt if the mirror is gone before it runs.
            QMetaObject::invokeMethod(
                target,
                [mirror = target, this] {
                    pending = false;
                    mirror->pushStoreToBrowser();
                },
                Qt::QueuedConnection);
        }
    }
};

CookieMirror::CookieMirror(std::unique_ptr<BrowserCookieJar> jar, QObject *parent)
    : QObject(parent), m_store(cookies::CookieStore::instance()), m_jar(std::move(jar)),
      m_relay(std::make_shared<Relay>())
{
    m_relay->target = this;
    m_removalTimer.setSingleShot(true);
    connect(&m_removalTimer, &QTimer::timeout, this, [this] {
        applyDueRemovals();
        // A newer value the tool's requests set meanwhile was held back from the browser.
        pushStoreToBrowser();
    });
    // The store changes on whatever thread made the change (a request's worker, for
    // one); the browser is only touched on this object's thread.
    m_listenerId = m_store->addChangeListener([relay = m_relay] { relay->request(); });
    // The program's end saves the store on this thread; what waits goes in first.
    m_exitListenerId = m_store->addExitListener([this] {
        if (QThread::currentThread() == thread()) {
            applyWaitingRemovals();
        }
    });
    pushStoreToBrowser();
}

CookieMirror::~CookieMirror()
{
    m_store->removeExitListener(m_exitListenerId);
    m_store->removeChangeListener(m_listenerId);
    {
        const std::lock_guard lock(m_relay->mutex);
        m_relay->target = nullptr;
    }
    applyWaitingRemovals();
}

CookieMirror::Key CookieMirror::keyOf(const Cookie &cookie)
{
    return {cookie.domain, cookie.path, cookie.name};
}

std::map<CookieMirror::Key, Cookie> CookieMirror::storeCookies() const
{
    std::map<Key, Cookie> result;
    for (Cookie &cookie : m_store->list()) {
        result.insert_or_assign(keyOf(cookie), std::move(cookie));
    }
    return result;
}

void CookieMirror::pushStoreToBrowser()
{
    auto wanted = storeCookies();
    // The browser has already dropped these; the store follows once their wait ends.
    for (const auto &[key, cookie] : m_waitingRemovals) {
        wanted.erase(key);
    }
    int pushed = 0;
    int deleted = 0;
    for (const auto &[key, cookie] : wanted) {
        const auto known = m_known.find(key);
        if (known == m_known.end() || known->second != cookie) {
            m_jar->setCookie(toBrowser(cookie), originOf(cookie));
            m_known.insert_or_assign(key, cookie);
            ++pushed;
        }
    }
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        m_jar->deleteCookie(toBrowser(it->second), originOf(it->second));
        it = m_known.erase(it);
        ++deleted;
    }
    if (pushed + deleted > 0) {
        qCDebug(lcBrowser) << "store to browser:" << pushed << "set," << deleted << "deleted";
    }
}

void CookieMirror::onBrowserCookieAdded(const QNetworkCookie &browserCookie)
{
    const auto cookie = fromBrowser(browserCookie);
    if (!cookie) {
        return;
    }
    const Key key = keyOf(*cookie);
    const auto known = m_known.find(key);
    if (known != m_known.end() && known->second == *cookie) {
        // The echo of a cookie pushed from the store (which may have moved on since).
        return;
    }
    m_known.insert_or_assign(key, *cookie);
    // The second half of a replacement: the removal before it is no change of its own.
    m_waitingRemovals.erase(key);
    if (m_store->find(key.domain, key.path, key.name) != cookie) {
        qCDebug(lcBrowser) << "browser to store: set" << QByteArray::fromStdString(cookie->name);
        m_store->set(*cookie);
    }
}

void CookieMirror::onBrowserCookieRemoved(const QNetworkCookie &browserCookie)
{
    const auto cookie = fromBrowser(browserCookie);
    if (!cookie) {
        return;
    }
    const Key key = keyOf(*cookie);
    const auto known = m_known.find(key);
    // A cookie the mirror replaced or deleted itself is reported as removed too.
    if (known == m_known.end() || known->second != *cookie) {
        return;
    }
    m_known.erase(known);
    m_waitingRemovals.insert_or_assign(key,
                                       WaitingRemoval{*cookie, RemovalClock::now() + RemovalWait});
    // A running timer is due for an earlier removal, which then waits for this one.
    if (!m_removalTimer.isActive()) {
        waitForNextRemoval();
    }
}

void CookieMirror::applyWaitingRemovals()
{
    m_removalTimer.stop();
    applyRemovals(std::exchange(m_waitingRemovals, {}));
}

void CookieMirror::applyDueRemovals()
{
    const auto now = RemovalClock::now();
    std::map<Key, WaitingRemoval> due;
    for (auto it = m_waitingRemovals.begin(); it != m_waitingRemovals.end();) {
        if (it->second.due <= now) {
            due.insert(m_waitingRemovals.extract(it++));
        } else {
            ++it;
        }
    }
    applyRemovals(due);
    waitForNextRemoval();
}

void CookieMirror::waitForNextRemoval()
{
    if (m_waitingRemovals.empty()) {
        m_removalTimer.stop();
        return;
    }
    const auto earliest =
        std::min_element(m_waitingRemovals.begin(), m_waitingRemovals.end(),
                         [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(earliest->second.due - RemovalClock::now());
    m_removalTimer.start(std::max(left, std::chrono::milliseconds::zero()));
}

void CookieMirror::applyRemovals(const std::map<Key, WaitingRemoval> &removals)
{
    for (const auto &[key, waiting] : removals) {
        const Cookie &cookie = waiting.cookie;
        // Only the cookie the browser dropped: a newer value from the tool's requests stays.
        if (m_store->find(key.domain, key.path, key.name) == cookie) {
            qCDebug(lcBrowser) << "browser to store: removed"
                               << QByteArray::fromStdString(cookie.name);
            m_store->remove(key.domain, key.path, key.name);
        }
    }
}

} // namespace tess::browser
