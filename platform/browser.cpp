#include "platform/browser.h"

#include "platform/cookie_mirror.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>
#include <unistd.h>

namespace tess::browser {

namespace {

// The mirror's way into the engine's jar.
class EngineCookieJar : public BrowserCookieJar
{
public:
    explicit EngineCookieJar(QWebEngineCookieStore &store) : m_store(store) {}

    void setCookie(const QNetworkCookie &cookie, const QUrl &origin) override
    {
        m_store.setCookie(cookie, origin);
    }
    void deleteCookie(const QNetworkCookie &cookie, const QUrl &origin) override
    {
        m_store.deleteCookie(cookie, origin);
    }

private:
    QWebEngineCookieStore &m_store;
};

// The engine's reports go to a mirror that lives as long as the profile.
void mirrorCookies(QWebEngineProfile &profile)
{
    QWebEngineCookieStore &engineStore = *profile.cookieStore();
    auto *mirror = new CookieMirror(std::make_unique<EngineCookieJar>(engineStore), &profile);
    QObject::connect(&engineStore, &QWebEngineCookieStore::cookieAdded, mirror,
                     &CookieMirror::onBrowserCookieAdded);
    QObject::connect(&engineStore, &QWebEngineCookieStore::cookieRemoved, mirror,
                     &CookieMirror::onBrowserCookieRemoved);
}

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
        mirrorCookies(*profile);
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
