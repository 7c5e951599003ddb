// Labels: threaded
// The start-up paths that end the program, and the tray menu's exit: each runs the
// program start in a child process (this executable with --child), whose exit code and
// what it printed are checked here.
#include "cloner/main_window.h"
#include "cloner/program_start.h"
#include "cloner/settings.h"
#include "platform/framework_ui.h"
#include "testing/support/box_closer.h"
#include "testing/support/notice_scenario.h"
#include "testing/support/standin.h"
#include "tests/mock/fake_tray_shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>

using namespace tess;

namespace {

// Converts a UTF-8 literal, so the Chinese object names and box texts compare as QString whatever
// the compiler's execution character set is.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

void say(const QString &line)
{
    // The parent reads these lines only after the child has ended, so each one is written whole
    // and flushed at once, which keeps their order and leaves nothing waiting in the stdio buffer
    // at exit.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Prints every address the program opens.
class OpenedUrls : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // QDesktopServices calls the slot named "open" with the address instead of handing it to the
    // desktop, so a test sees what would have been opened.
    void open(const QUrl &url) { say(u("opened: ") + url.toString()); }
};

// The program as main() starts it, with the fake tray; `action` "exit" chooses the tray
// menu's "退出" once the panel is unlocked.
int runChild(const QString &folder, const QString &action)
{
    // Points the program at the parent's temporary folder, where Config.ini is looked up and where
    // runProgram may have put rv_update.exe.
    ui::setProgramDirectory(folder);
    OpenedUrls opened;
    // Only http addresses are caught; the notice records in these tests use http addresses.
    QDesktopServices::setUrlHandler(u("http"), &opened, "open");
    // Each message box the program raises is printed as "box: <text>" for the parent to match
    // whole lines against.
    testing::BoxCloser boxes([](QMessageBox &box) { say(u("box: ") + box.text()); });
    // The update window stays up until its user closes it.
    QTimer updateWindowCloser;
    // Polls every 20 ms. A modal window named UpdateWindow would otherwise keep its own loop
    // running, and exec() would never return.
    QObject::connect(&updateWindowCloser, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->objectName() == u("UpdateWindow")) {
            say(u("update window closed"));
            modal->close();
        }
    });
    updateWindowCloser.start(20);
    testing::FakeTrayShell shell;
    int code = -1;
    {
        ProgramGlobals globals(settings(), shell);
        RunModuleInitialisers(globals);
        StartupLoadMainWindow(globals);
        if (action == u("exit")) {
            // A zero timer runs once exec() has started, so the wait inside it can process events
            // while the check runs.
            QTimer::singleShot(0, [&globals, &shell] {
                const auto *panel = globals.mainWindow->findChild<QTabWidget *>(u("选择夹1"));
                // If the panel does not unlock within 10 s, "unlocked" is not printed but the exit
                // still fires, so the test fails on the missing line instead of hanging.
                if (QTest::qWaitFor([panel] { return panel->isEnabled(); }, 10000)) {
                    say(u("unlocked"));
                }
                globals.mainWindow->findChild<QAction *>(u("exitMenuAction"))->trigger();
                // Printed after trigger() returns, so it shows the tray state left by the exit
                // action's handler; the test expects 0.
                say(u("icon shown after exit: %1").arg(shell.shown));
            });
        }
        code = QApplication::exec();
        // A QString::arg of a bool prints 1 or 0; 1 means VersionText was emptied by the time
        // exec() returned.
        say(u("freed: %1").arg(globals.state.VersionText.empty()));
        say(u("tray deletes: %1").arg(shell.count(tray::NotifyMessage::Delete)));
    }
    return code;
}

} // namespace

class StartupEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servicePausedEndsWithZero();
    void updateAnnouncedHandsOverAndEndsWithZero();
    void exitMenuRemovesTheIconAndEndsWithZero();

private:
    struct Outcome
    {
        // Stays -1 when the child times out; -2 marks a child that did not exit normally.
        int exitCode = -1;
        QStringList lines;
    };
    Outcome runProgram(const testing::NoticePage &page1, const QString &action,
                       bool withUpdater = false);
};

StartupEndTest::Outcome StartupEndTest::runProgram(const testing::NoticePage &page1,
                                                   const QString &action, bool withUpdater)
{
    testing::StandIn standIn(testing::noticeScenario(page1));
    QTemporaryDir folder;
    // The file is written with content that cannot run, so the program does not accept it as an
    // updater and opens the manual page instead.
    if (withUpdater) {
        QFile updater(QDir(folder.path()).filePath(u("rv_update.exe")));
        updater.open(QIODevice::WriteOnly);
        updater.write("not a verified updater");
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u("TESSARINE_NOTICE_URL1"),
                       QString::fromStdString(testing::noticeUrl1(standIn.baseUrl())));
    environment.insert(u("TESSARINE_NOTICE_URL2"),
                       QString::fromStdString(testing::noticeUrl2(standIn.baseUrl())));
    child.setProcessEnvironment(environment);
    // The action is always passed, even when it is empty, so the child sees argc of 4 and takes
    // the --child branch in main.
    child.start(QCoreApplication::applicationFilePath(), {u("--child"), folder.path(), action});
    Outcome outcome;
    // After 60 s the child is killed and an Outcome with exitCode -1 and no lines is returned.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return outcome;
    }
    outcome.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    // Splitting on newlines leaves an empty last element; the checks look for whole lines with
    // contains.
    outcome.lines = QString::fromUtf8(child.readAllStandardOutput()).split(u("\n"));
    return outcome;
}

void StartupEndTest::servicePausedEndsWithZero()
{
    // An update is announced too: the switch is looked at first.
    const Outcome outcome =
        runProgram({"131|0|a|b|c|d|e|0|http://manual.example.com/"}, QString(), true);
    QCOMPARE(outcome.exitCode, 0);
    // The expected text ends in the default contact number, so this only matches while the child
    // runs with the default ServiceContactNumber.
    QVERIFY2(outcome.lines.contains(u("box: 软件已暂停服务!如有疑问请联系QQ：") +
                                    QString::fromStdString(defaultSettings().ServiceContactNumber)),
             qPrintable(outcome.lines.join(u("|"))));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("opened:")));
    QVERIFY(outcome.lines.contains(u("freed: 1")));
    QVERIFY(outcome.lines.contains(u("tray deletes: 1")));
}

void StartupEndTest::updateAnnouncedHandsOverAndEndsWithZero()
{
    const Outcome outcome =
        runProgram({"131|1|a|b|c|d|e|0|http://manual.example.com/page"}, QString(), true);
    QCOMPARE(outcome.exitCode, 0);
    // The updater found beside the program is not verified: the manual page opens instead.
    QVERIFY2(outcome.lines.contains(u("opened: http://manual.example.com/page")),
             qPrintable(outcome.lines.join(u("|"))));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("box:")));
    QVERIFY(outcome.lines.contains(u("update window closed")));
}

void StartupEndTest::exitMenuRemovesTheIconAndEndsWithZero()
{
    const Outcome outcome = runProgram({"130|1|a|b|c|d|e|0"}, u("exit"));
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(outcome.lines.contains(u("unlocked")), qPrintable(outcome.lines.join(u("|"))));
    QVERIFY(outcome.lines.contains(u("icon shown after exit: 0")));
    QVERIFY(outcome.lines.contains(u("tray deletes: 1")));
    QVERIFY(outcome.lines.contains(u("freed: 1")));
}

int main(int argc, char *argv[])
{
    // Qt requires this attribute to be set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Closing a window must not end exec(). The program ends only through its own end paths, whose
    // exit code is what the tests check.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::initialiseFramework();
    // The same executable serves as the parent's test runner and as the child that runProgram
    // starts with --child, a folder and an action.
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    StartupEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_end_qtest.moc"
