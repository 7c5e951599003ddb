// The cookie mirror without an engine: the browser's reports are fed in as the engine
// sends them, a fake jar records what the mirror does to the browser, and the real store
// writes its real file.
#include "platform/cookie_mirror.h"
#include "platform/cookie_store.h"
#include "platform/text.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tess::browser::BrowserCookieJar;
using tess::browser::CookieMirror;
using tess::cookies::Cookie;
using tess::cookies::CookieStore;

namespace {

constexpr std::string_view Host = "example.test";

class FakeJar : public BrowserCookieJar
{
public:
    void setCookie(const QNetworkCookie &cookie, const QUrl &) override { set.push_back(cookie); }
    void deleteCookie(const QNetworkCookie &cookie, const QUrl &) override
    {
        deleted.push_back(cookie);
    }

    std::vector<QNetworkCookie> set;
    std::vector<QNetworkCookie> deleted;
};

// A lasting cookie of the host, as the browser reports it. Its expiry is the same in every
// report, as the browser's is, however much time passes between them.
QNetworkCookie browserCookie(const QByteArray &name, const QByteArray &value)
{
    static const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(3600);
    QNetworkCookie cookie(name, value);
    cookie.setDomain(QString::fromLatin1(Host.data(), static_cast<qsizetype>(Host.size())));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(expires);
    return cookie;
}

// Counts the writes of one file: each save renames a new file into its place.
class WriteCounter
{
public:
    explicit WriteCounter(const std::filesystem::path &file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(file.filename().string())
    {
        ::inotify_add_watch(m_fd, file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~WriteCounter() { ::close(m_fd); }
    WriteCounter(const WriteCounter &) = delete;
    WriteCounter &operator=(const WriteCounter &) = delete;

    bool isValid() const { return m_fd >= 0; }

    int count()
    {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name) {
                    ++m_count;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    int m_fd;
    std::string m_name;
    int m_count = 0;
};

std::optional<Cookie> inStore(std::string_view name)
{
    for (const Cookie &cookie : CookieStore::instance()->list()) {
        if (cookie.name == name) {
            return cookie;
        }
    }
    return std::nullopt;
}

} // namespace

class CookieMirrorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_file = std::filesystem::path(m_folder.path().toStdString()) / "cookies.txt";
        CookieStore::instance()->setFilePath(m_file);
    }

    void init()
    {
        CookieStore::instance()->clear();
        auto jar = std::make_unique<FakeJar>();
        m_jar = jar.get();
        m_mirror = std::make_unique<CookieMirror>(std::move(jar), nullptr);
        // The page logs in: the browser reports the login cookie.
        m_mirror->onBrowserCookieAdded(browserCookie("login", "old"));
        QCOMPARE(inStore("login").value_or(Cookie{}).value, std::string("old"));
        QVERIFY(fileHolds("\tlogin\told\n"));
    }

    void cleanup()
    {
        m_mirror.reset();
        m_jar = nullptr;
    }

    // The page sets the login cookie again: the browser reports the old one removed and
    // the new one added. The store and its file hold the cookie at every moment, and the
    // replacement is one change of the file (none when the value is the same).
    void aReplacementIsOneChangeWithTheCookieKeptThroughout_data()
    {
        QTest::addColumn<QByteArray>("newValue");
        QTest::addColumn<int>("writes");
        QTest::newRow("a new value") << QByteArrayLiteral("new") << 1;
        QTest::newRow("the same value again") << QByteArrayLiteral("old") << 0;
    }

    void aReplacementIsOneChangeWithTheCookieKeptThroughout()
    {
        QFETCH(QByteArray, newValue);
        QFETCH(int, writes);
        WriteCounter counter(m_file);
        QVERIFY(counter.isValid());
        int changesWithoutTheCookie = 0;
        const int listener = CookieStore::instance()->addChangeListener([&] {
            if (!inStore("login") || !fileHolds("\tlogin\t")) {
                ++changesWithoutTheCookie;
            }
        });

        m_mirror->onBrowserCookieRemoved(browserCookie("login", "old"));
        // A worker's request between the two reports still goes with the login.
        QCOMPARE(CookieStore::instance()->cookieHeaderFor(Host, "/", false),
                 std::string("login=old"));
        QVERIFY(fileHolds("\tlogin\told\n"));
        m_mirror->onBrowserCookieAdded(browserCookie("login", newValue));
        // However long the removal had waited, it is no change of its own.
        m_mirror->applyWaitingRemovals();
        QCoreApplication::processEvents();
        CookieStore::instance()->removeChangeListener(listener);

        QCOMPARE(inStore("login").value_or(Cookie{}).value, newValue.toStdString());
        QVERIFY(fileHolds("\tlogin\t" + newValue.toStdString() + "\n"));
        QCOMPARE(changesWithoutTheCookie, 0);
        QCOMPARE(counter.count(), writes);
        QVERIFY2(m_jar->set.empty() && m_jar->deleted.empty(), "nothing goes back to the browser");
    }

    // Two cookies replaced one after the other, the second reported while the first one's
    // wait still runs: each removal waits its full time from its own report, so the second
    // replacement, complete before that, never saves the file without its cookie.
    void eachRemovalWaitsItsOwnTimeFromItsOwnReport()
    {
        using std::chrono::milliseconds;
        using Clock = std::chrono::steady_clock;
        m_mirror->onBrowserCookieAdded(browserCookie("cart", "old"));
        int changesWithoutACookie = 0;
        const int listener = CookieStore::instance()->addChangeListener([&] {
            if (!inStore("login") || !inStore("cart") || !fileHolds("\tlogin\t") ||
                !fileHolds("\tcart\t")) {
                ++changesWithoutACookie;
            }
        });

        const auto firstReport = Clock::now();
        m_mirror->onBrowserCookieRemoved(browserCookie("login", "old"));
        m_mirror->onBrowserCookieAdded(browserCookie("login", "new"));
        std::this_thread::sleep_until(firstReport + milliseconds(200));
        m_mirror->onBrowserCookieRemoved(browserCookie("cart", "old"));
        // The first report's time runs out (with some room for a timer's slack) while the
        // second one waits; its timer runs here.
        std::this_thread::sleep_until(firstReport + CookieMirror::RemovalWait + milliseconds(50));
        QCoreApplication::processEvents();
        m_mirror->onBrowserCookieAdded(browserCookie("cart", "new"));
        m_mirror->applyWaitingRemovals();
        QCoreApplication::processEvents();
        CookieStore::instance()->removeChangeListener(listener);

        QCOMPARE(changesWithoutACookie, 0);
        QVERIFY(fileHolds("\tlogin\tnew\n"));
        QVERIFY(fileHolds("\tcart\tnew\n"));
        QCOMPARE(inStore("cart").value_or(Cookie{}).value, std::string("new"));
    }

    // A removal with no addition after it (a logout) leaves the store and the file, with
    // one write, after the real wait; meanwhile the old cookie is not pushed back into the
    // browser, even when the store changes otherwise.
    void aRemovalAloneLeavesTheStoreAndTheFile_data()
    {
        QTest::addColumn<bool>("storeChangesMeanwhile");
        QTest::newRow("nothing else happens") << false;
        QTest::newRow("a request sets another cookie meanwhile") << true;
    }

    void aRemovalAloneLeavesTheStoreAndTheFile()
    {
        QFETCH(bool, storeChangesMeanwhile);
        WriteCounter counter(m_file);
        QVERIFY(counter.isValid());
        m_mirror->onBrowserCookieRemoved(browserCookie("login", "old"));
        int expectedWrites = 1;
        if (storeChangesMeanwhile) {
            QCOMPARE(CookieStore::instance()->setFromAnswer(Host, {"other=1; Max-Age=3600"}), 1);
            ++expectedWrites;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!inStore("login").has_value(), 10000);
        QVERIFY(!fileHolds("\tlogin\t"));
        QCOMPARE(counter.count(), expectedWrites);
        QCoreApplication::processEvents();
        for (const QNetworkCookie &pushed : m_jar->set) {
            QVERIFY2(pushed.name() != "login", "the removed cookie was pushed back");
        }
    }

    // A tool's request that sets a newer value while the browser's removal waits keeps it,
    // and the browser gets that value.
    void aNewerValueFromARequestOutlivesTheBrowsersRemoval()
    {
        m_mirror->onBrowserCookieRemoved(browserCookie("login", "old"));
        QCOMPARE(CookieStore::instance()->setFromAnswer(Host, {"login=fresh; Max-Age=3600"}), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_jar->set.empty(), 10000);
        QCOMPARE(inStore("login").value_or(Cookie{}).value, std::string("fresh"));
        QCOMPARE(m_jar->set.back().value(), QByteArrayLiteral("fresh"));
    }

    // The program's end saves every removal that waits, however long it has waited: a
    // process that ends in the moment after a logout's report starts logged out.
    void aWaitingRemovalIsSavedByTheProgramsEnd_data()
    {
        QTest::addColumn<bool>("aSecondRemovalLater");
        QTest::newRow("one removal") << false;
        QTest::newRow("a second removal reported later") << true;
    }

    void aWaitingRemovalIsSavedByTheProgramsEnd()
    {
        QFETCH(bool, aSecondRemovalLater);
        if (aSecondRemovalLater) {
            m_mirror->onBrowserCookieAdded(browserCookie("cart", "old"));
        }
        m_mirror->onBrowserCookieRemoved(browserCookie("login", "old"));
        if (aSecondRemovalLater) {
            std::this_thread::sleep_for(CookieMirror::RemovalWait / 2);
            m_mirror->onBrowserCookieRemoved(browserCookie("cart", "old"));
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // As the program's end does: save for the exit, then end at once.
            CookieStore::instance()->saveForExit();
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(!fileHolds("\tlogin\t"));
        QVERIFY(!fileHolds("\tcart\t"));
    }

    // The browser's diagnostics share the program's prefix, and carry names, not values.
    void theBrowsersLogCategoryIsTheProgramsAndHoldsNoValue()
    {
        static QStringList categories;
        static QStringList texts;
        categories.clear();
        texts.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("tessarine.*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &text) {
                categories << QString::fromUtf8(context.category);
                texts << text;
            });
        m_mirror->onBrowserCookieAdded(browserCookie("sessionid", "s3cr3t-token"));
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(categories.contains(QStringLiteral("tessarine.browser")));
        QVERIFY(texts.filter(QStringLiteral("s3cr3t")).isEmpty());
    }

private:
    bool fileHolds(const std::string &part) const
    {
        return tess::text::readFileBytes(m_file).find(part) != std::string::npos;
    }

    QTemporaryDir m_folder;
    std::filesystem::path m_file;
    FakeJar *m_jar = nullptr;
    std::unique_ptr<CookieMirror> m_mirror;
};

QTEST_MAIN(CookieMirrorTest)
#include "cookie_mirror_qtest.moc"
