// Labels: threaded
// The window framework's operations: timer units, the message box shown for a worker,
// calls carried to the user-interface thread, modal windows, worker threads and the
// end of the program.
#include "platform/clock.h"
#include "platform/framework_ui.h"
#include "testing/support/box_answerer.h"
#include "testing/support/child_process.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using namespace tess;

using tess::testing::BoxAnswererFor;

namespace {

// Turns a UTF-8 literal into a QString so the address table below stays short.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Notes every child the application object gains, with the thread that added it.
class ChildWatcher : public QObject
{
public:
    // Holds only a reference, used solely to compare addresses in eventFilter.
    explicit ChildWatcher(QObject &watched) : m_watched(watched)
    {
        watched.installEventFilter(this);
    }

    // Returns a copy taken under the lock, so the caller can read it while other threads may still
    // append.
    std::vector<QThread *> addedFrom() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_addedFrom;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application sees every event of the program; only its own
        // are looked at (the others' memory is ordered by Qt's queue, unseen by thread
        // checkers).
        if (watched == &m_watched && event->type() == QEvent::ChildAdded) {
            const std::scoped_lock lock(m_mutex);
            // Qt sends ChildAdded synchronously from setParent, so the current thread here is the
            // thread that gave the application its new child.
            m_addedFrom.push_back(QThread::currentThread());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QObject &m_watched;
    // Mutable so that the const addedFrom can lock it.
    mutable std::mutex m_mutex;
    std::vector<QThread *> m_addedFrom;
};

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase once at the
// start and cleanup after each test. Several tests depend on that order.
class FrameworkUiTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // A public slot because QDesktopServices::setUrlHandler calls it by name. While it is
    // registered, an address is added here instead of being handed to the desktop.
    void captureUrl(const QUrl &url) { m_openedUrls.append(url); }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // First: it needs the process's first hand-over.
    void theFirstHandOverFromAWorkerLeavesTheApplicationAlone();
    void timerZeroStopsAndPositiveArms();
    void timerIntervalFollowsTheWaitClock();
    void messageBoxFromAWorkerIsShownOnTheUiThread_data();
    void messageBoxFromAWorkerIsShownOnTheUiThread();
    void callOnUiThreadRunsThereAndReturnsTheResult();
    void processPendingEventsRunsQueuedCalls();
    void modalWindowBlocksItsOwnerWhileTheOwnersTimersRun();
    void modalWindowGoesBackToItsParentAfterwards_data();
    void modalWindowGoesBackToItsParentAfterwards();
    void anOwnerThatGoesDuringTheModalLoopLeavesTheWindowAlone();
    void fileDialogGivesTheChosenFileOrNothing_data();
    void fileDialogGivesTheChosenFileOrNothing();
    void startThreadRunsWithItsParameter();
    void programDirectoryIsTheCurrentDirectoryWithoutTrailingSeparator();
    void openAddressHandsTheAddressToTheBrowser();
    void openAddressOpensWebPagesOnly_data();
    void openAddressOpensWebPagesOnly();
    void endProgramFromAWorkerEndsTheProcessOnTheUiThread();
    void endProgramFromANestedHandlerReturnsIntoNoHandler();
    void workersEndWithTheApplication();

private:
    // Gathers across tests. openAddressOpensWebPagesOnly clears it for each row, and
    // openAddressHandsTheAddressToTheBrowser runs before it with nothing added earlier.
    QList<QUrl> m_openedUrls;
    std::unique_ptr<ChildWatcher> m_applicationChildren;
};

void FrameworkUiTest::initTestCase()
{
    // Watched from before the framework's start, so a child it adds later shows.
    m_applicationChildren = std::make_unique<ChildWatcher>(*QCoreApplication::instance());
    // So that closing the test windows does not make the application quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Called after the watcher is installed, so any child the framework gives the application is
    // recorded with its thread.
    ui::initialiseFramework();
}

void FrameworkUiTest::theFirstHandOverFromAWorkerLeavesTheApplicationAlone()
{
    QThread *uiThread = QCoreApplication::instance()->thread();
    QThread *ranOn = nullptr;
    std::thread worker(
        [&ranOn] { ui::runOnUiThreadAndWait([&ranOn] { ranOn = QThread::currentThread(); }); });
    // The poll runs the event loop on this thread, which is what lets the hand-over run. Joining
    // first would block forever, because the worker waits until its call has run.
    QTRY_VERIFY_WITH_TIMEOUT(ranOn != nullptr, 30000);
    worker.join();
    QCOMPARE(ranOn, uiThread);
    // No object was made on the worker and given to the application there. (Counted,
    // not compared: the worker's thread object is gone and cannot be printed.)
    const std::vector<QThread *> addedFrom = m_applicationChildren->addedFrom();
    // Every ChildAdded seen since initTestCase must have come from the user-interface thread.
    QCOMPARE(std::count_if(addedFrom.cbegin(), addedFrom.cend(),
                           [uiThread](const QThread *thread) { return thread != uiThread; }),
             0);
    // A second check on the present children: none may live on another thread.
    const QObjectList children = QCoreApplication::instance()->children();
    QCOMPARE(
        std::count_if(children.cbegin(), children.cend(),
                      [uiThread](const QObject *child) { return child->thread() != uiThread; }),
        0);
}

void FrameworkUiTest::cleanup()
{
    // Restores the normal rate after each test, so the scaled clock of
    // timerIntervalFollowsTheWaitClock does not slow or speed up later tests.
    clock::setTimeScale(1.0);
}

void FrameworkUiTest::timerZeroStopsAndPositiveArms()
{
    // A new unit starts with interval 0 and is not running, as the first checks show.
    ui::TimerUnit timer;
    QSignalSpy ticks(&timer, &ui::TimerUnit::elapsed);
    QCOMPARE(timer.interval(), 0);
    QVERIFY(!timer.isActive());

    timer.setInterval(5);
    QVERIFY(timer.isActive());
    QTRY_VERIFY(ticks.count() >= 2); // it repeats until stopped

    timer.setInterval(0);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 0);
    // After stopping, a 30 ms wait spans six of the former 5 ms periods, and no further tick may
    // arrive in it.
    const qsizetype stoppedAt = ticks.count();
    QTest::qWait(30);
    QCOMPARE(ticks.count(), stoppedAt);

    timer.setInterval(-5); // a negative interval stops as 0 does
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 0);
}

void FrameworkUiTest::timerIntervalFollowsTheWaitClock()
{
    // A minute of program time passes in 60 ms with the clock scaled down; the unit
    // still reports its program interval.
    clock::setTimeScale(0.001);
    ui::TimerUnit timer;
    QSignalSpy ticks(&timer, &ui::TimerUnit::elapsed);
    timer.setInterval(60000);
    QCOMPARE(timer.interval(), 60000);
    // The 10 s timeout leaves ample room over the roughly 60 ms real wait.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 10000);
}

void FrameworkUiTest::messageBoxFromAWorkerIsShownOnTheUiThread_data()
{
    // style takes ui style values; icon is the QMessageBox::Icon expected for it, stored as an
    // int.
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::newRow("exclamation") << ui::StyleExclamation << int(QMessageBox::Warning);
    QTest::newRow("information") << ui::StyleInformation << int(QMessageBox::Information);
}

void FrameworkUiTest::messageBoxFromAWorkerIsShownOnTheUiThread()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    const QString text =
        QString::fromUtf8("\xE6\x8F\x90\xE7\xA4\xBA\xE6\x96\x87\xE5\xAD\x97"); // 提示文字
    // Set by the worker only after messageBox returns. The answerer reads it to show that the
    // worker was still blocked while the box was up.
    std::atomic<bool> returned{false};
    struct Seen
    {
        bool onUiThread = false, workerWaiting = false, noOwner = false;
        QString text, caption;
        int icon = -1;
        qsizetype buttons = 0;
        Qt::WindowModality modality = Qt::NonModal;
    } seen;
    // The callback records what the box looked like and clicks its first button, so the box closes
    // without a user and the worker gets its result.
    BoxAnswererFor<QMessageBox> dismisser([&](QMessageBox &box) {
        // Aggregate initialisation fills Seen in member order, so these values must stay in the
        // order of its fields.
        seen = {box.thread() == QThread::currentThread(),
                !returned,
                box.parentWidget() == nullptr,
                box.text(),
                box.windowTitle(),
                int(box.icon()),
                box.buttons().size(),
                box.windowModality()};
        box.buttons().constFirst()->click();
    });

    std::atomic<int> result{0};
    std::thread worker([&] {
        result = ui::messageBox(text, QStringLiteral("caption"), style);
        returned = true;
    });
    // Polling runs events on this thread, which is where the box is shown.
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 30000);
    worker.join();
    QVERIFY(seen.onUiThread);
    QVERIFY(seen.workerWaiting); // the worker waits for the box
    QVERIFY(seen.noOwner);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.caption, QStringLiteral("caption"));
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.buttons, 1);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QCOMPARE(result.load(), ui::ResultOk);
}

void FrameworkUiTest::callOnUiThreadRunsThereAndReturnsTheResult()
{
    QThread *uiThread = QCoreApplication::instance()->thread();
    // std::async with launch::async runs the lambda on a new thread. value() on the returned
    // optional throws if the call gave no result.
    auto worker = std::async(std::launch::async, [] {
        const bool onWorker = !ui::isUiThread();
        QThread *ranOn = ui::callOnUiThread([] { return QThread::currentThread(); }).value();
        return std::make_pair(onWorker, ranOn);
    });
    // Polling with a zero wait keeps the event loop turning so the queued call can run. Calling
    // get() at once would block this thread before the call could run.
    QTRY_VERIFY(worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    const auto [onWorker, ranOn] = worker.get();
    QVERIFY(onWorker);
    QCOMPARE(ranOn, uiThread);
    // On the user-interface thread it is a plain call.
    QCOMPARE(ui::callOnUiThread([] { return 42; }), std::optional<int>(42));
}

void FrameworkUiTest::processPendingEventsRunsQueuedCalls()
{
    bool ran = false;
    // Posted from the user-interface thread itself, the call is queued, not run at once;
    // processPendingEvents is what runs it.
    ui::postToUiThread([&ran] { ran = true; });
    QVERIFY(!ran);
    ui::processPendingEvents();
    QVERIFY(ran);
}

void FrameworkUiTest::modalWindowBlocksItsOwnerWhileTheOwnersTimersRun()
{
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The timer is a child of the owner, and its ticks show whether the owner's timers keep
    // running while the modal window blocks the owner.
    ui::TimerUnit ownersTimer(&owner);
    QSignalSpy ownerTicks(&ownersTimer, &ui::TimerUnit::elapsed);
    ownersTimer.setInterval(5);

    QWidget window;
    window.resize(100, 50);
    bool modalToOwner = false;
    bool ownerTimerRan = false;
    // Checked from inside the modal loop; the window is closed whatever was seen, so a
    // failure cannot leave the loop running.
    QTimer::singleShot(0, &window, [&] {
        modalToOwner = QApplication::activeModalWidget() == &window &&
                       window.windowModality() == Qt::WindowModal &&
                       window.parentWidget() == &owner && window.isWindow();
        const qsizetype before = ownerTicks.count();
        // Waits at most 3000 × 10 ms, 30 s, for two more owner ticks; each qWait dispatches events
        // inside the modal loop.
        for (int i = 0; i < 3000 && ownerTicks.count() < before + 2; ++i) {
            QTest::qWait(10);
        }
        ownerTimerRan = ownerTicks.count() >= before + 2;
        window.close();
    });
    // Returns only once the window is closed, so every check below sees the state after the modal
    // loop.
    ui::loadModal(window, &owner);
    QVERIFY(modalToOwner);
    QVERIFY(ownerTimerRan);
    QVERIFY(!window.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(window.parentWidget(), nullptr); // the stack owns it again
}

void FrameworkUiTest::modalWindowGoesBackToItsParentAfterwards_data()
{
    QTest::addColumn<bool>("hadParent");
    QTest::newRow("top-level window") << false;
    QTest::newRow("window of another widget") << true;
}

void FrameworkUiTest::modalWindowGoesBackToItsParentAfterwards()
{
    QFETCH(bool, hadParent);
    QWidget keeper;
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    // Created with the Dialog flag, and with keeper as parent or none; its flags are kept so the
    // test can check they are restored.
    QWidget window(hadParent ? &keeper : nullptr, Qt::Dialog);
    window.setObjectName(QStringLiteral("modal"));
    const Qt::WindowFlags flags = window.windowFlags();
    QWidget *parentWhileShown = nullptr;
    // Fires inside the modal loop, so it sees the parent the window has while it is shown.
    QTimer::singleShot(0, &window, [&] {
        parentWhileShown = window.parentWidget();
        window.close();
    });

    ui::loadModal(window, owner.get());

    QCOMPARE(parentWhileShown, owner.get());
    QCOMPARE(window.parentWidget(), hadParent ? &keeper : nullptr);
    QCOMPARE(window.windowFlags(), flags);
    QCOMPARE(window.windowModality(), Qt::NonModal);
    // The owner going first takes nothing of the caller's along.
    QPointer<QWidget> alive(&window);
    // The window has gone back to its own parent, so deleting the owner must leave it alive.
    owner.reset();
    QVERIFY(!alive.isNull());
}

void FrameworkUiTest::anOwnerThatGoesDuringTheModalLoopLeavesTheWindowAlone()
{
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    QWidget window; // on the stack: only the stack may delete it
    QPointer<QWidget> alive(&window);
    // Fires once the modal loop has started and deletes the owner while the window is still shown.
    QTimer::singleShot(0, &window, [&owner] { owner.reset(); });
    QTimer::singleShot(30000, &window, &QWidget::close); // never hang on a fault

    ui::loadModal(window, owner.get());

    // The window must survive its owner's deletion and end with no parent and not shown.
    QVERIFY(!alive.isNull());
    QCOMPARE(window.parentWidget(), nullptr);
    QVERIFY(!window.isVisible());
}

void FrameworkUiTest::fileDialogGivesTheChosenFileOrNothing_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void FrameworkUiTest::fileDialogGivesTheChosenFileOrNothing()
{
    QFETCH(bool, accept);
    // The folder and its file are removed when folder goes out of scope.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("comments.txt"));
    // Creates an empty file, so the dialog has an existing file to select.
    QFile(file).open(QIODevice::WriteOnly);

    ui::FileDialogUnit unit;
    unit.setInitialDirectory(folder.path());
    QString shownDirectory;
    BoxAnswererFor<QFileDialog> chooser([&](QFileDialog &dialog) {
        shownDirectory = dialog.directory().absolutePath();
        if (accept) {
            dialog.selectFile(file);
            static_cast<QDialog &>(dialog).accept(); // QFileDialog checks the selection
        } else {
            // A rejected dialog must give an empty string.
            dialog.reject();
        }
    });
    const QString chosen = unit.open(nullptr);
    // Both sides go through canonicalPath, so different spellings of the same folder, such as a
    // linked temporary path, compare equal.
    QCOMPARE(QDir(shownDirectory).canonicalPath(), QDir(folder.path()).canonicalPath());
    // A chosen file comes back with native separators.
    QCOMPARE(chosen, accept ? QDir::toNativeSeparators(file) : QString());
}

void FrameworkUiTest::startThreadRunsWithItsParameter()
{
    // The promise is shared and captured by value, so the started thread still owns it if the test
    // returns first on a timeout.
    auto done = std::make_shared<std::promise<std::pair<int, std::thread::id>>>();
    auto result = done->get_future();
    ui::startThread(
        [done](int parameter) {
            done->set_value({parameter, std::this_thread::get_id()});
        },
        7);
    // A 30 s limit, so a thread that never runs fails the test instead of hanging it.
    QCOMPARE(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [parameter, threadId] = result.get();
    QCOMPARE(parameter, 7);
    QVERIFY(threadId != std::this_thread::get_id());
}

void FrameworkUiTest::programDirectoryIsTheCurrentDirectoryWithoutTrailingSeparator()
{
    const QString directory = ui::programDirectory();
    QVERIFY(!directory.endsWith(QLatin1Char('/')));
    QCOMPARE(QDir(directory).canonicalPath(),
             QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    // The test expects the working directory to be the program's directory by this point.
    QCOMPARE(QDir::current().canonicalPath(), QDir(directory).canonicalPath());
    QCOMPARE(ui::programDirectoryPath(), std::filesystem::path(directory.toStdString()));
}

void FrameworkUiTest::openAddressHandsTheAddressToTheBrowser()
{
    // Sends http addresses to captureUrl; the handler is removed at once so no later test is
    // routed here by accident.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "captureUrl");
    ui::openAddress(QStringLiteral("http://www.example.com/help.html"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com/help.html"))});
}

void FrameworkUiTest::openAddressOpensWebPagesOnly_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: refused, nothing opened
    QTest::newRow("http") << u("http://www.example.com/a?b=1") << u("http://www.example.com/a?b=1");
    QTest::newRow("https") << u("https://example.com/soft/") << u("https://example.com/soft/");
    // The expected address has its scheme and host in lower case.
    QTest::newRow("scheme in capitals") << u("HTTPS://Example.com/") << u("https://example.com/");
    // With no scheme but a host, http is put in front.
    QTest::newRow("no scheme, a host") << u("www.example.com/x") << u("http://www.example.com/x");
    QTest::newRow("file") << u("file:///etc/passwd") << QString();
    // A file address that names a host is still a file of this machine (or a share).
    QTest::newRow("file naming localhost") << u("file://localhost/etc/passwd") << QString();
    QTest::newRow("file naming a host") << u("file://example.com/share/a.txt") << QString();
    QTest::newRow("FILE in capitals") << u("FILE:///etc/passwd") << QString();
    QTest::newRow("FILE in capitals naming localhost")
        << u("FILE://localhost/etc/passwd") << QString();
    QTest::newRow("local path") << u("/etc/hostname") << QString();
    QTest::newRow("home path") << u("~/.bashrc") << QString();
    QTest::newRow("relative path") << u("./Data/notes.txt") << QString();
    QTest::newRow("relative path upward") << u("../etc/passwd") << QString();
    QTest::newRow("javascript") << u("javascript:alert(1)") << QString();
    QTest::newRow("ftp") << u("ftp://example.com/a") << QString();
    QTest::newRow("mailto") << u("mailto:a@example.com") << QString();
    // An http address with no host is refused, like the two rows after it.
    QTest::newRow("no host") << u("http:///etc/passwd") << QString();
    QTest::newRow("no host, one slash") << u("http:/etc/passwd") << QString();
    QTest::newRow("https, nothing after the scheme") << u("https://") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void FrameworkUiTest::openAddressOpensWebPagesOnly()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    m_openedUrls.clear();
    // Whatever the desktop would be asked to open comes here instead.
    const QStringList schemes{u("http"), u("https"),  u("file"),
                              u("ftp"),  u("mailto"), u("javascript")};
    for (const QString &scheme : schemes) {
        QDesktopServices::setUrlHandler(scheme, this, "captureUrl");
    }
    const QRegularExpression refusal(u("refused to open an address that is not a web page"));
    // A refused row must log the refusal warning, or the test fails. An accepted row fails if that
    // warning appears.
    if (opened.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, refusal);
    } else {
        QTest::failOnWarning(refusal);
    }
    ui::openAddress(address);
    for (const QString &scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
    // An empty expected value means nothing may have been opened at all.
    const QList<QUrl> expected = opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)};
    QCOMPARE(m_openedUrls, expected);
}

// --- The end of the program, each case in a child process of its own ------------------

namespace {

// Flushes after each line, so a line written just before the process ends is not left in a buffer
// the parent never reads.
void say(const char *line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// Asks for the end from a worker while the user-interface thread waits in a handler.
int endFromAWorker()
{
    // Shown so the exit routine can report whether windows were closed before it ran.
    QWidget window;
    window.show();
    QThread *uiThread = QCoreApplication::instance()->thread();
    // Prints which thread ran the routine and whether the window was still open.
    // endProgramFromAWorker expects exactly those two lines to say the ui thread and the closed
    // windows.
    ui::setExitRoutine([&window, uiThread] {
        say(QThread::currentThread() == uiThread ? "exit routine on the ui thread"
                                                 : "exit routine elsewhere");
        say(window.isVisible() ? "window open in the exit routine" : "windows closed first");
    });
    std::thread worker;
    // A zero-delay timer runs as the first handler once exec starts. It starts the worker from
    // inside that handler, so the user-interface thread is busy in a handler when the end is
    // asked.
    QTimer::singleShot(0, [&worker] {
        worker = std::thread([] {
            // Exit code 7 is expected. Neither "worker went on" nor the later code 9 may ever take
            // effect.
            ui::endProgram(7);
            say("worker went on");
            ui::endProgram(9);
        });
        // The handler waits; nothing after the wait may run once the end was asked.
        clock::waitDispatching(std::chrono::seconds(20));
        // Must never be printed: the process ends while the handler is still waiting.
        say("handler went on");
    });
    // exec must not return. Returning 1 makes a wrong ending show as a wrong exit code.
    QCoreApplication::exec();
    say("exec returned");
    worker.join();
    return 1;
}

// Asks for the end on the user-interface thread from a handler nested in another's wait.
int endFromANestedHandler()
{
    ui::setExitRoutine([] { say("exit routine"); });
    QTimer::singleShot(0, [] {
        // Fires 10 ms later, inside the outer handler's dispatching wait, so the end is asked from
        // a nested handler.
        QTimer::singleShot(10, [] {
            ui::endProgram(3);
            say("nested handler went on");
        });
        // Dispatches events while waiting, which is what lets the nested timer fire. "outer
        // handler went on" must not appear.
        clock::waitDispatching(std::chrono::seconds(20));
        say("outer handler went on");
    });
    QCoreApplication::exec();
    say("exec returned");
    return 1;
}

// A worker that hands work over when the application is going, and one that sleeps
// in a started thread: both end with the application.
int workersWhenTheApplicationGoes(int &argc, char **argv)
{
    // Set by the handing thread just before it asks for its hand-over. The loop below waits for
    // it, so that thread has started before the application goes.
    std::atomic<bool> handOverQueued = false;
    std::thread handing;
    {
        // Built inside this scope, so leaving the scope destroys the application while both
        // workers are still running.
        const QApplication application(argc, argv);
        ui::initialiseFramework();
        // The sleeper waits 60 s. The test expects it to wake and print before "application gone",
        // so the end of the application cuts its wait short.
        ui::startThread([](int) {
            clock::waitDispatching(std::chrono::seconds(60));
            say("sleeper woke");
            say(ui::runOnUiThreadAndWait([] {}) ? "sleeper's hand-over ran"
                                                : "sleeper's hand-over refused");
        });
        handing = std::thread([&handOverQueued] {
            handOverQueued = true;
            const bool ran = ui::runOnUiThreadAndWait([] { say("hand-over ran"); });
            say(ran ? "hand-over reported as run" : "hand-over reported as not run");
        });
        while (!handOverQueued) {
            std::this_thread::yield();
        }
        // No loop runs the work any more; the application goes.
    }
    // Printed only after the application object has been destroyed.
    say("application gone");
    handing.join();
    // Starting a thread after the end must fail and give false.
    say(ui::startThread([](int) {}) ? "thread started after the end" : "no thread after the end");
    return 0;
}

} // namespace

// Runs this same executable again with --child and a case name, which main sends to the matching
// function. awaitChild gives the child's exit code and the lines it printed.
static testing::ChildOutcome runChild(const QString &name)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), name});
    return testing::awaitChild(child);
}

void FrameworkUiTest::endProgramFromAWorkerEndsTheProcessOnTheUiThread()
{
    const testing::ChildOutcome outcome = runChild(QStringLiteral("worker"));
    QCOMPARE(outcome.exitCode, 7);
    QCOMPARE(outcome.lines, (QStringList{QStringLiteral("exit routine on the ui thread"),
                                         QStringLiteral("windows closed first")}));
}

void FrameworkUiTest::endProgramFromANestedHandlerReturnsIntoNoHandler()
{
    const testing::ChildOutcome outcome = runChild(QStringLiteral("nested"));
    QCOMPARE(outcome.exitCode, 3);
    QCOMPARE(outcome.lines, QStringList{QStringLiteral("exit routine")});
}

void FrameworkUiTest::workersEndWithTheApplication()
{
    const testing::ChildOutcome outcome = runChild(QStringLiteral("workers"));
    QCOMPARE(outcome.exitCode, 0);
    // The sleeper is woken and joined before the application has gone, its hand-over
    // refused; the waiting worker is told that its work did not run.
    const QStringList &lines = outcome.lines;
    // The five lines are: sleeper woke, sleeper's hand-over refused, hand-over reported as not
    // run, application gone, and no thread after the end. "hand-over ran" must not appear.
    QVERIFY2(lines.size() == 5, qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY(lines.indexOf(QStringLiteral("sleeper woke")) <
            lines.indexOf(QStringLiteral("application gone")));
    QVERIFY(lines.indexOf(QStringLiteral("sleeper's hand-over refused")) <
            lines.indexOf(QStringLiteral("application gone")));
    QVERIFY(lines.contains(QStringLiteral("hand-over reported as not run")));
    QCOMPARE(lines.last(), QStringLiteral("no thread after the end"));
}

int main(int argc, char *argv[])
{
    // A child run gets its case name as the second argument; any other start runs the QtTest
    // suite.
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        const std::string_view name = argv[2];
        // This case builds its own QApplication inside a scope, so it can go on after the
        // application is gone. The other cases share the setup below.
        if (name == "workers") {
            return workersWhenTheApplicationGoes(argc, argv);
        }
        QApplication application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        ui::initialiseFramework();
        // Any name other than "worker" runs the nested-handler case.
        return name == "worker" ? endFromAWorker() : endFromANestedHandler();
    }
    QApplication application(argc, argv);
    FrameworkUiTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "framework_ui_qtest.moc"
