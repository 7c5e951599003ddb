// The login row with the real browser engine against the stand-in service: a login made
// in the login window's page reaches the tool's own requests through the shared cookie
// store, the logout ends it for both, and each click opens a new window on the login
// page. The service root holds "设置账号" only for a request with the login cookie.
#include "cloner/groups.h"
#include "cloner/login_window.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/browser.h"
#include "platform/cookie_store.h"
#include "testing/support/browser_driver.h"
#include "testing/support/engine_watchdog.h"
#include "testing/support/standin.h"
#include "testing/support/window_driver.h"
#include "testing/support/x11_display.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/http_threaded.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace tess::literals;
using tess::LoginWindow;
using tess::cookies::CookieStore;
using tess::testing::StandIn;

namespace {

constexpr const char *Scenario =
    R"({"login": {"user": "member7", "password": "pa55-word", "maxAge": 7200},
    "service": {"loginCookie": {"name": "MLS_TEST", "value": "tok-123"}}})";

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Fills the page's form and submits it, as the member would.
QString submitScript(const char *user, const char *password)
{
    return u("document.getElementById('user').value = '%1';"
             "document.getElementById('password').value = '%2';"
             "document.getElementById('submit').click(); true;")
        .arg(u(user), u(password));
}

// A loopback port where nothing listens any more: connections are refused at once.
int closedPort()
{
    StandIn gone;
    const int port = gone.port();
    gone.stop();
    return port;
}

bool hasLoginCookie()
{
    for (const auto &cookie : CookieStore::instance()->list()) {
        if (cookie.name == "MLS_TEST" && cookie.value == "tok-123") {
            return true;
        }
    }
    return false;
}

} // namespace

class LoginTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_standIn = std::make_unique<tess::testing::StandIn>(Scenario);
    }

    void init()
    {
        m_watchdog.arm(QTest::currentTestFunction());
        // A store of the test's own; a fresh file each time starts it empty.
        CookieStore::instance()->setFilePath(
            m_folder.filePath(u("cookies-%1.txt").arg(++m_run)).toStdString());
        m_settings = tess::defaultSettings();
        m_settings.ServiceBaseUrl = m_standIn->baseUrl();
        m_settings.ServiceRootUrl = m_standIn->url("/");
        makeMainWindow();
    }

    void cleanup()
    {
        m_window.reset();
        m_watchdog.disarm();
    }

    void theWindowShowsTheLoginPageInItsOneUnit()
    {
        drive(login(), [&](LoginWindow &window) {
            QCOMPARE(window.windowTitle(), u("登录美丽说账号"));
            QVERIFY(window.isModal() || window.windowModality() != Qt::NonModal);
            QCOMPARE(window.parentWidget(), m_window.get());
            const Qt::WindowFlags flags = window.windowFlags();
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
            QCOMPARE(window.minimumSize(), window.maximumSize());
            QCOMPARE(window.frameGeometry().size(),
                     QSize(LoginWindow::OuterWidth, LoginWindow::OuterHeight));
            const QRect screen = window.screen()->geometry();
            QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 2);
            QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 2);

            auto *unit = window.findChild<tess::browser::BrowserView *>(u("超文本浏览框1"));
            QVERIFY(unit != nullptr);
            QCOMPARE(window.findChildren<tess::browser::BrowserView *>().size(), 1);
            QCOMPARE(unit->geometry(), window.rect());
            QVERIFY(unit->focusPolicy() & Qt::TabFocus);
            QVERIFY(unit->isVisible());
            expectLoginForm(*unit);
        });
    }

    // The login lives in the cookie store alone: closing the window keeps it, and the
    // tool's own request then carries it.
    void aLoginInThePageReachesTheToolsRequests()
    {
        QVERIFY(!rootShowsLoggedIn());
        logInThroughTheWindow("member7", "pa55-word");
        QVERIFY(hasLoginCookie());
        for (const auto &cookie : CookieStore::instance()->list()) {
            if (cookie.name == "MLS_TEST") {
                QVERIFY(cookie.httpOnly);
                QCOMPARE(cookie.path, std::string("/"));
                QVERIFY(qAbs(cookie.expires - (std::time(nullptr) + 7200)) < 120);
            }
        }
        QVERIFY(rootShowsLoggedIn());
        const auto records = m_standIn->records("login");
        QVERIFY(!records.empty());
        QVERIFY(records.back().find("\"accepted\":true") != std::string::npos);
    }

    void aWrongPasswordLeavesTheToolLoggedOut()
    {
        drive(login(), [&](LoginWindow &window) {
            expectLoginForm(window.browser());
            submit(window.browser(), "member7", "wrong");
            const auto text = tess::testing::pageText(window.browser());
            QVERIFY(text.has_value());
            QVERIFY(text->contains(u("用户名或密码错误")));
        });
        QVERIFY(!hasLoginCookie());
        QVERIFY(!rootShowsLoggedIn());
    }

    // Logout ends the login for the tool's requests too, then opens a new window on the
    // login page.
    void logoutEndsTheLoginAndOpensTheLoginPageAgain()
    {
        logInThroughTheWindow("member7", "pa55-word");
        QVERIFY(rootShowsLoggedIn());
        m_standIn->reset();

        drive(logout(), [&](LoginWindow &window) {
            // The logout request has been answered before the window exists.
            QVERIFY(!hasLoginCookie());
            expectLoginForm(window.browser());
            // The browser has forgotten the login as well.
            QVERIFY(tess::testing::loadAndWait(
                        window.browser(), QUrl(QString::fromStdString(m_settings.ServiceRootUrl)))
                        .value_or(false));
            const auto text = tess::testing::pageText(window.browser());
            QVERIFY(text.has_value());
            QVERIFY(!text->contains(u("设置账号")));
        });
        QVERIFY(!rootShowsLoggedIn());

        const auto requests = m_standIn->requests();
        QVERIFY(!requests.empty());
        QCOMPARE(requests.front().method, std::string("GET"));
        QCOMPARE(requests.front().target, std::string("/user/logout"));
        QVERIFY(requests.front().body.empty());

        // And the member can log in again.
        logInThroughTheWindow("member7", "pa55-word");
        QVERIFY(rootShowsLoggedIn());
    }

    // Each click makes a new window that starts on the login page, also after a login
    // has taken the page elsewhere; closing destroys it.
    void everyClickOpensANewWindowOnTheLoginPage()
    {
        QPointer<LoginWindow> first;
        drive(login(), [&](LoginWindow &window) {
            first = &window;
            expectLoginForm(window.browser());
            submit(window.browser(), "member7", "pa55-word");
            QVERIFY(tess::testing::pageText(window.browser())
                        .value_or(QString())
                        .contains(u("登录成功")));
        });
        QVERIFY(first.isNull());
        drive(login(), [&](LoginWindow &window) {
            QVERIFY(&window != first.data());
            QCOMPARE(window.browser().url().path(), u("/user/login"));
            expectLoginForm(window.browser());
        });
    }

    // No network: the logout says nothing and the login window opens all the same.
    void aServiceThatIsDownShowsNoMessageAndStillOpensTheWindow()
    {
        m_settings.ServiceBaseUrl = "http://127.0.0.1:" + std::to_string(closedPort());
        makeMainWindow();
        drive(logout(), [&](LoginWindow &window) {
            // The page cannot come; the browser shows its own error page.
            QTest::qWait(1000);
            QVERIFY(window.isVisible());
            const auto form = tess::testing::runScript(
                window.browser(), u("document.getElementById('submit') === null"));
            QVERIFY(form.has_value() && form->toBool());
            expectNoMessageBox();
        });
        expectNoMessageBox();
    }

    // A login page that never comes: the window still closes at once and the handler
    // returns.
    void aLoginPageThatNeverLoadsStillLetsTheWindowClose()
    {
        m_settings.ServiceBaseUrl = m_standIn->url("/hang?");
        makeMainWindow();
        drive(login(), [&](LoginWindow &window) {
            QSignalSpy loads(&window.browser(), &tess::browser::BrowserView::loadFinished);
            QVERIFY(!loads.wait(1500));
        });
    }

private:
    void makeMainWindow()
    {
        m_window.reset();
        m_window = std::make_unique<tess::MainWindow>(m_state, m_settings);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    std::function<void()> login()
    {
        return [this] { m_window->groups().login.OnLoginButtonClick(); };
    }

    std::function<void()> logout()
    {
        return [this] { m_window->groups().login.OnLogoutButtonClick(); };
    }

    // Clicks through `click`, runs `steps` on the login window it brings up, then closes
    // it as the member would. The handler must return once it is closed, the window gone.
    void drive(const std::function<void()> &click, const std::function<void(LoginWindow &)> &steps)
    {
        const auto driven = tess::testing::whileWindowUp<LoginWindow>(click, steps);
        QVERIFY2(driven.seen, "the click showed no login window");
        QVERIFY2(driven.exposed, "the login window never reached the screen");
        QVERIFY2(driven.removed, "the closed login window was kept");
    }

    static void expectLoginForm(tess::browser::BrowserView &view)
    {
        QVERIFY2(tess::testing::waitForElement(view, u("submit")), "the login form did not appear");
        QCOMPARE(view.url().path(), u("/user/login"));
    }

    static void submit(tess::browser::BrowserView &view, const char *user, const char *password)
    {
        QSignalSpy loads(&view, &tess::browser::BrowserView::loadFinished);
        const auto ran = tess::testing::runScript(view, submitScript(user, password));
        QVERIFY(ran.has_value());
        const auto loaded = tess::testing::waitForLoad(loads);
        QVERIFY2(loaded.has_value(), "the form's answer did not come");
        QVERIFY(*loaded);
    }

    void logInThroughTheWindow(const char *user, const char *password)
    {
        drive(login(), [&](LoginWindow &window) {
            expectLoginForm(window.browser());
            submit(window.browser(), user, password);
            const auto text = tess::testing::pageText(window.browser());
            QVERIFY(text.has_value());
            QVERIFY(text->contains(u("登录成功")));
            // The window is closed at once: the cookie must have reached the store by
            // the time the member can click anything else.
            QTRY_VERIFY_WITH_TIMEOUT(hasLoginCookie(), 10000);
        });
    }

    bool rootShowsLoggedIn() const
    {
        tess::Text url = m_settings.ServiceRootUrl;
        const tess::ByteArray body = tess::HttpRequestWithTimeout(
            url, tess::HttpMethodGet, {}, {}, {}, {}, 15, nullptr, tess::ConvertFromUtf8);
        return body.find("设置账号"_gbk) != std::string::npos;
    }

    static void expectNoMessageBox()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QVERIFY2(!(qobject_cast<QMessageBox *>(widget) && widget->isVisible()),
                     "a message box was shown");
        }
    }

    QTemporaryDir m_folder;
    int m_run = 0;
    std::unique_ptr<tess::testing::StandIn> m_standIn;
    tess::ClonerState m_state;
    tess::Settings m_settings;
    std::unique_ptr<tess::MainWindow> m_window;
    tess::testing::EngineWatchdog m_watchdog{120s};
};

int main(int argc, char *argv[])
{
    if (const int skipped = tess::testing::skipWithoutDisplay(argc, argv)) {
        return skipped;
    }
    QApplication application(argc, argv);
    LoginTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "login_x11test.moc"
