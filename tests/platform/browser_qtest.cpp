// Labels: threaded
// The browser unit with the real engine, offscreen: its cookies and the program's
// cookie store are one session, in both directions, deletions included, without the two
// echoing changes back and forth.
#include "platform/browser.h"
#include "platform/cookie_store.h"
#include "testing/support/browser_driver.h"
#include "testing/support/engine_watchdog.h"
#include "testing/support/standin.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <ctime>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using tess::cookies::Cookie;
using tess::cookies::CookieStore;

// Under AddressSanitizer: Qt WebEngine's own teardown frees an object with a sized delete
// of another size (inside the engine, not here); every other check stays on.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

constexpr std::string_view Host = "127.0.0.1";

// Unix seconds one hour from now; tests compare a stored expiry to it with 120 seconds of slack.
std::int64_t inOneHour()
{
    return static_cast<std::int64_t>(std::time(nullptr)) + 3600;
}

// Builds a store cookie for Host with only domain, name and value set; callers set expires, where
// 0 means a session cookie, and httpOnly themselves.
Cookie storeCookie(std::string name, std::string value)
{
    Cookie cookie;
    cookie.domain = std::string(Host);
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    return cookie;
}

// Matches by name alone, because every cookie here is on Host.
std::optional<Cookie> findInStore(std::string_view name)
{
    for (const Cookie &cookie : CookieStore::instance()->list()) {
        if (cookie.name == name) {
            return cookie;
        }
    }
    return std::nullopt;
}

} // namespace

class BrowserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // The store is pointed at a file in the temporary folder before the view exists, so the
        // browser's session is paired with that file from its first page.
        CookieStore::instance()->setFilePath(
            m_folder.filePath(QStringLiteral("cookies.txt")).toStdString());
        m_standIn = std::make_unique<tess::testing::StandIn>();
        m_watchdog.arm("starting the browser engine");
        m_view = std::make_unique<tess::browser::BrowserView>();
        m_view->resize(400, 300);
        m_view->show();
        // The first page load also shows that the engine started: nullopt means nothing was
        // loaded, false means the load failed.
        const auto loaded = tess::testing::loadAndWait(*m_view, url("/user/login"));
        QVERIFY2(loaded.has_value(), "the browser engine loaded no page");
        QVERIFY(*loaded);
        m_watchdog.disarm();
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_standIn.reset();
    }

    void init()
    {
        // The watchdog is labelled with the running test function's name and is disarmed in
        // cleanup.
        m_watchdog.arm(QTest::currentTestFunction());
        CookieStore::instance()->clear();
        // The clearing reaches the browser before the next request of this test.
        QTRY_COMPARE_WITH_TIMEOUT(sentCookies(), std::optional<QString>(QString()), 10000);
    }

    void cleanup() { m_watchdog.disarm(); }

    void aStoreCookieGoesOutWithThePagesRequests_data()
    {
        // Four ways a cookie reaches the store: set directly as a session cookie or as a lasting
        // HttpOnly one, set from a plain thread, or parsed from a Set-Cookie value.
        QTest::addColumn<bool>("httpOnly");
        QTest::addColumn<bool>("lasting");
        QTest::addColumn<bool>("fromWorkerThread");
        QTest::addColumn<bool>("fromAnswerHeader");
        QTest::newRow("session cookie") << false << false << false << false;
        QTest::newRow("lasting HttpOnly cookie") << true << true << false << false;
        QTest::newRow("set by a request's worker thread") << false << true << true << false;
        QTest::newRow("written from an answer's Set-Cookie") << true << true << false << true;
    }

    void aStoreCookieGoesOutWithThePagesRequests()
    {
        QFETCH(bool, httpOnly);
        QFETCH(bool, lasting);
        QFETCH(bool, fromWorkerThread);
        QFETCH(bool, fromAnswerHeader);
        Cookie cookie = storeCookie("tool", "from-store");
        cookie.httpOnly = httpOnly;
        cookie.expires = lasting ? inOneHour() : 0;
        // In the header row the lambda ignores `cookie` and parses the Set-Cookie value instead;
        // that row's flags match the header's HttpOnly and Max-Age=3600.
        const auto put = [&] {
            if (fromAnswerHeader) {
                return CookieStore::instance()->setFromHeader(
                    Host, "tool", "from-store; Path=/; Max-Age=3600; HttpOnly");
            }
            return CookieStore::instance()->set(cookie);
        };
        if (fromWorkerThread) {
            std::atomic<bool> stored = false;
            // The store is written from a std::thread that has no Qt event loop, and the browser
            // must still receive the cookie; join comes before the check, so the atomic is only
            // read after the write.
            std::thread worker([&] { stored = put(); });
            worker.join();
            QVERIFY(stored);
        } else {
            QVERIFY(put());
        }
        // Each poll reloads /echo, so this waits up to 10 s until a fresh request carries exactly
        // this one cookie.
        QTRY_COMPARE_WITH_TIMEOUT(sentCookies(),
                                  std::optional<QString>(QStringLiteral("tool=from-store")), 10000);
    }

    void aCookieThePageReceivesLandsInTheStore_data()
    {
        QTest::addColumn<QString>("setCookie");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("httpOnly");
        QTest::addColumn<bool>("lasting");
        // No Path attribute: the default path for a request to /setcookie is "/", so the store
        // should show "/".
        QTest::newRow("session cookie")
            << QStringLiteral("page=1") << QStringLiteral("/") << false << false;
        QTest::newRow("HttpOnly with an expiry")
            << QStringLiteral("page=1; Path=/; Max-Age=3600; HttpOnly") << QStringLiteral("/")
            << true << true;
        QTest::newRow("with a path of its own")
            << QStringLiteral("page=1; Path=/user; Max-Age=3600") << QStringLiteral("/user")
            << false << true;
    }

    void aCookieThePageReceivesLandsInTheStore()
    {
        QFETCH(QString, setCookie);
        QFETCH(QString, path);
        QFETCH(bool, httpOnly);
        QFETCH(bool, lasting);
        QVERIFY(pageSetsCookie(setCookie));
        // The store learns of the page's cookie later than the load ends, so this polls until it
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT(findInStore("page").has_value(), 10000);
        const Cookie stored = *findInStore("page");
        QCOMPARE(stored.value, std::string("1"));
        QCOMPARE(stored.domain, std::string(Host));
        // None of the Set-Cookie values carries a Domain attribute, so the cookie belongs to the
        // host alone.
        QVERIFY(!stored.includeSubdomains);
        QCOMPARE(QString::fromStdString(stored.path), path);
        QCOMPARE(stored.httpOnly, httpOnly);
        if (lasting) {
            // Max-Age=3600 received at time t gives t+3600; 120 seconds covers the time between
            // the answer and this check.
            QVERIFY(std::abs(stored.expires - inOneHour()) < 120);
        } else {
            QCOMPARE(stored.expires, std::int64_t{0});
        }
    }

    void aStoreDeletionReachesThePage_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("one cookie removed") << false;
        QTest::newRow("store cleared") << true;
    }

    void aStoreDeletionReachesThePage()
    {
        QFETCH(bool, clearAll);
        Cookie kept = storeCookie("kept", "k");
        kept.expires = inOneHour();
        Cookie gone = storeCookie("gone", "g");
        gone.expires = inOneHour();
        QVERIFY(CookieStore::instance()->set(kept));
        QVERIFY(CookieStore::instance()->set(gone));
        // Both cookies must reach the browser before the deletion, so a later missing gone=g shows
        // the deletion was carried over.
        QTRY_VERIFY_WITH_TIMEOUT(
            sentCookies().value_or(QString()).contains(QStringLiteral("gone=g")), 10000);
        if (clearAll) {
            CookieStore::instance()->clear();
            QTRY_COMPARE_WITH_TIMEOUT(sentCookies(), std::optional<QString>(QString()), 10000);
        } else {
            // Removes by domain, path and name; afterwards only kept=k may still be sent.
            QVERIFY(CookieStore::instance()->remove(Host, "/", "gone"));
            QTRY_COMPARE_WITH_TIMEOUT(sentCookies(),
                                      std::optional<QString>(QStringLiteral("kept=k")), 10000);
        }
    }

    // A logout answer expires the cookie in the browser; the store must forget it too,
    // or the tool's requests would stay logged in.
    void aCookieThePageExpiresLeavesTheStore()
    {
        QVERIFY(pageSetsCookie(QStringLiteral("login=yes; Path=/; Max-Age=3600; HttpOnly")));
        QTRY_VERIFY_WITH_TIMEOUT(findInStore("login").has_value(), 10000);
        // Max-Age=0 makes the browser drop the cookie at once; that removal, not a value
        // "deleted", must reach the store.
        QVERIFY(pageSetsCookie(QStringLiteral("login=deleted; Path=/; Max-Age=0")));
        QTRY_VERIFY_WITH_TIMEOUT(!findInStore("login").has_value(), 10000);
        QCOMPARE(sentCookies(), std::optional<QString>(QString()));
    }

    // The browser reports a replaced cookie as removed and then added again; the store
    // must end with the new value, not without the cookie, and never lack it meanwhile:
    // the replacement is one change of the store.
    void aCookieThePageReplacesKeepsItsNewValue()
    {
        QVERIFY(pageSetsCookie(QStringLiteral("turn=1; Path=/; Max-Age=3600")));
        QTRY_VERIFY_WITH_TIMEOUT(findInStore("turn").has_value(), 10000);
        int changes = 0;
        int changesWithoutTheCookie = 0;
        // The listener is added only after the first value is in the store, so only the
        // replacement is counted.
        const int listener = CookieStore::instance()->addChangeListener([&] {
            ++changes;
            // Counts every change notification that finds the cookie missing from the store.
            changesWithoutTheCookie += findInStore("turn").has_value() ? 0 : 1;
        });
        QVERIFY(pageSetsCookie(QStringLiteral("turn=2; Path=/; Max-Age=3600")));
        QTRY_COMPARE_WITH_TIMEOUT(findInStore("turn").value_or(Cookie{}).value, std::string("2"),
                                  10000);
        // Waits 300 ms after the new value shows, so a late notification from the browser's
        // remove-then-add would still be counted.
        QTest::qWait(300);
        CookieStore::instance()->removeChangeListener(listener);
        QCOMPARE(findInStore("turn").value_or(Cookie{}).value, std::string("2"));
        QCOMPARE(changesWithoutTheCookie, 0);
        // Exactly one change: the remove and the add arrive as a single store update.
        QCOMPARE(changes, 1);
        QCOMPARE(sentCookies(), std::optional<QString>(QStringLiteral("turn=2")));
    }

    // A change made on one side comes back as the other side's event; it must not
    // change the store again, or the two would rewrite each other for ever.
    void aMirroredChangeIsNotEchoedBack_data()
    {
        QTest::addColumn<bool>("fromPage");
        QTest::newRow("made in the store") << false;
        QTest::newRow("made by the page") << true;
    }

    void aMirroredChangeIsNotEchoedBack()
    {
        QFETCH(bool, fromPage);
        std::atomic<int> changes = 0;
        // Counts every store change from here on; the count is atomic.
        const int listener = CookieStore::instance()->addChangeListener([&changes] { ++changes; });
        if (fromPage) {
            QVERIFY(pageSetsCookie(QStringLiteral("once=1; Path=/; Max-Age=3600")));
        } else {
            Cookie cookie = storeCookie("once", "1");
            cookie.expires = inOneHour();
            QVERIFY(CookieStore::instance()->set(cookie));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sentCookies(), std::optional<QString>(QStringLiteral("once=1")),
                                  10000);
        // Waits 500 ms more, so a change echoed back would have time to raise a second
        // notification.
        QTest::qWait(500);
        CookieStore::instance()->removeChangeListener(listener);
        // One change means only the original write: the mirrored event did not write to the store
        // again.
        QCOMPARE(changes.load(), 1);
    }

private:
    QUrl url(std::string_view path) const
    {
        return QUrl(QString::fromStdString(m_standIn->url(path)));
    }

    // The page asks the stand-in to set `setCookie`; true when the page came.
    bool pageSetsCookie(const QString &setCookie)
    {
        QUrl address = url("/setcookie");
        // The whole Set-Cookie value is percent-encoded so its ';' and '=' stay inside the c
        // parameter.
        address.setQuery(QStringLiteral("c=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(setCookie)));
        // Both a failed load and no load count as false.
        return tess::testing::loadAndWait(*m_view, address).value_or(false);
    }

    // The Cookie line the page's next request carries ("" when none); nullopt when the
    // echo page did not come.
    std::optional<QString> sentCookies()
    {
        // Loads /echo again on every call, so the answer is the Cookie header of a new request,
        // not a cached one.
        if (!tess::testing::loadAndWait(*m_view, url("/echo")).value_or(false)) {
            return std::nullopt;
        }
        const auto text = tess::testing::pageText(*m_view);
        if (!text) {
            return std::nullopt;
        }
        // Scans the echoed text line by line and matches the header name in any case.
        for (const QString &line : text->split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("Cookie: "), Qt::CaseInsensitive)) {
                // mid(8) drops "Cookie: " (8 characters): "Cookie: tool=from-store" gives
                // "tool=from-store".
                return line.mid(8).trimmed();
            }
        }
        // The page came with no Cookie line: the empty string that init and the deletion tests
        // wait for.
        return QString();
    }

    // Lives as long as the test object, so the cookie file stays valid for all test functions.
    QTemporaryDir m_folder;
    std::unique_ptr<tess::testing::StandIn> m_standIn;
    std::unique_ptr<tess::browser::BrowserView> m_view;
    // Armed in initTestCase around engine start-up and in init around each test, with a 90-second
    // limit.
    tess::testing::EngineWatchdog m_watchdog{90s};
};

QTEST_MAIN(BrowserTest)
#include "browser_qtest.moc"
