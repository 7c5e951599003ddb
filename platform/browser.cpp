#include "platform/browser.h"

#include "platform/cookie_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unistd.h>

namespace tess::browser {

namespace {

// Names and counts only: cookie values never reach the log.
Q_LOGGING_CATEGORY(lcBrowser, "tess.browser", QtWarningMsg)

using cookies::Cookie;

struct CookieKey
{
    Text domain;
    Text path;
    Text name;

    auto operator<=>(const CookieKey &) const = default;
};

CookieKey keyOf(const Cookie &cookie)
{
    return {cookie.domain, cookie.path, cookie.name};
}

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

// Keeps the browser's cookie jar and the program's store holding the same cookies.
// `m_known` is what the browser holds as far as this mirror knows: every cookie it
// reported and every cookie pushed into it. Comparing against it tells the browser's
// echo of a pushed cookie from a new one, so nothing bounces back and forth.
class CookieMirror : public QObject
{
public:
    CookieMirror(QWebEngineCookieStore &browserStore, QObject *parent)
        : QObject(parent), m_store(cookies::CookieStore::instance()), m_browserStore(browserStore),
          m_relay(std::make_shared<Relay>())
    {
        m_relay->target = this;
        connect(&browserStore, &QWebEngineCookieStore::cookieAdded, this,
                &CookieMirror::onBrowserCookieAdded);
        connect(&browserStore, &QWebEngineCookieStore::cookieRemoved, this,
                &CookieMirror::onBrowserCookieRemoved);
        // The store changes on whatever thread made the change (a request's worker,
        // for one); the browser is only touched on this object's thread.
        m_listenerId = m_store->addChangeListener([relay = m_relay] { relay->request(); });
        pushStoreToBrowser();
    }

    ~CookieMirror() override
    {
        m_store->removeChangeListener(m_listenerId);
        const std::lock_guard lock(m_relay->mutex);
        m_relay->target = nullptr;
    }

    CookieMirror(const CookieMirror &) = delete;
    CookieMirror &operator=(const CookieMirror &) = delete;

private:
    // Carries store changes over to the mirror's thread, several changes in one go.
    struct Relay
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

    std::map<CookieKey, Cookie> storeCookies() const
    {
        std::map<CookieKey, Cookie> result;
        for (Cookie &cookie : m_store->list()) {
            result.insert_or_assign(keyOf(cookie), std::move(cookie));
        }
        return result;
    }

    void pushStoreToBrowser()
    {
        const auto wanted = storeCookies();
        int pushed = 0;
        int deleted = 0;
        for (const auto &[key, cookie] : wanted) {
            const auto known = m_known.find(key);
            if (known == m_known.end() || known->second != cookie) {
                m_browserStore.setCookie(toBrowser(cookie), originOf(cookie));
                m_known.insert_or_assign(key, cookie);
                ++pushed;
            }
        }
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (wanted.contains(it->first)) {
                ++it;
                continue;
            }
            m_browserStore.deleteCookie(toBrowser(it->second), originOf(it->second));
            it = m_known.erase(it);
            ++deleted;
        }
        if (pushed + deleted > 0) {
            qCDebug(lcBrowser) << "store to browser:" << pushed << "set," << deleted << "deleted";
        }
    }

    void onBrowserCookieAdded(const QNetworkCookie &browserCookie)
    {
        const auto cookie = fromBrowser(browserCookie);
        if (!cookie) {
            return;
        }
        const CookieKey key = keyOf(*cookie);
        const auto known = m_known.find(key);
        if (known != m_known.end() && known->second == *cookie) {
            // The echo of a cookie pushed from the store (which may have moved on since).
            return;
        }
        m_known.insert_or_assign(key, *cookie);
        const auto inStore = storeCookies();
        const auto stored = inStore.find(key);
        if (stored == inStore.end() || stored->second != *cookie) {
            qCDebug(lcBrowser) << "browser to store: set"
                               << QByteArray::fromStdString(cookie->name);
            m_store->set(*cookie);
        }
    }

    void onBrowserCookieRemoved(const QNetworkCookie &browserCookie)
    {
        const auto cookie = fromBrowser(browserCookie);
        if (!cookie) {
            return;
        }
        const CookieKey key = keyOf(*cookie);
        const auto known = m_known.find(key);
        // A cookie the mirror replaced or deleted itself is reported as removed too.
        if (known == m_known.end() || known->second != *cookie) {
            return;
        }
        m_known.erase(known);
        const auto inStore = storeCookies();
        const auto stored = inStore.find(key);
        // Only the cookie the browser dropped: a newer value from the tool's requests stays.
        if (stored != inStore.end() && stored->second == *cookie) {
            qCDebug(lcBrowser) << "browser to store: removed"
                               << QByteArray::fromStdString(cookie->name);
            m_store->remove(key.domain, key.path, key.name);
        }
    }

    std::shared_ptr<cookies::CookieStore> m_store;
    QWebEngineCookieStore &m_browserStore;
    std::map<CookieKey, Cookie> m_known;
    std::shared_ptr<Relay> m_relay;
    int m_listenerId = 0;
};

// The sandbox cannot run as root; everyone else keeps it. Read by the engine when it
// starts, so this must run before the first profile exists.
void allowEngineToStartAsRoot()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

// The one profile of the process with its cookie mirror; both live as long as the
// application object, so every page (destroyed with its window) goes first.
QWebEngineProfile &sharedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile.isNull()) {
        allowEngineToStartAsRoot();
        // No storage name: off the record, nothing of the browser's own on disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        new CookieMirror(*profile->cookieStore(), profile);
    }
    return *profile;
}

} // namespace

BrowserView::BrowserView(QWidget *parent) : QWidget(parent), m_view(new QWebEngineView(this))
{
    m_view->setPage(new QWebEnginePage(&sharedProfile(), m_view));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // A unit of the tab order, as the framework's browser is.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_view);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserView::loadFinished);
}

BrowserView::~BrowserView() = default;

void BrowserView::setUrl(const QUrl &url)
{
    m_view->setUrl(url);
}

QUrl BrowserView::url() const
{
    return m_view->url();
}

void BrowserView::runJavaScript(const QString &script, std::function<void(const QVariant &)> done)
{
    if (done) {
        m_view->page()->runJavaScript(script, done);
    } else {
        m_view->page()->runJavaScript(script);
    }
}

} // namespace tess::browser
