// Labels: threaded
// The end of the program, whatever asks for it: the start-up paths that end it, the tray
// menu's exit and the close box in the middle of a collection or a clone pass, and the
// update window's download and install. Each case runs the program as main() starts it
// in a child process (this executable with --child) against the stand-in service; the
// child's exit code, what it printed and what the service was sent are checked here.
#include "cloner/main_window.h"
#include "cloner/program_start.h"
#include "cloner/settings.h"
#include "platform/cookie_store.h"
#include "platform/framework_ui.h"
#include "testing/support/box_closer.h"
#include "testing/support/child_process.h"
#include "testing/support/demo_environment.h"
#include "testing/support/notice_scenario.h"
#include "testing/support/standin.h"
#include "testing/support/update_archive.h"
#include "tests/mock/fake_tray_shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace tess;
using tess::testing::say;
using Json = nlohmann::json;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Prints every address the program opens.
class OpenedUrls : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void open(const QUrl &url) { say(u("opened: ") + url.toString()); }
};

// What the child reports once the process ends: the end routine leaves no other way out.
struct EndReport
{
    ProgramGlobals *globals = nullptr;
    testing::FakeTrayShell *shell = nullptr;
};
EndReport endReport;

void reportAtTheEnd()
{
    if (endReport.globals != nullptr) {
        say(u("freed: %1").arg(endReport.globals->state.VersionText.empty()));
    }
    if (endReport.shell != nullptr) {
        say(u("tray deletes: %1").arg(endReport.shell->count(tray::NotifyMessage::Delete)));
    }
}

template <typename Unit> Unit *unit(ProgramGlobals &globals, const char *name)
{
    return globals.mainWindow->findChild<Unit *>(u(name));
}

// Carries out the commands the test writes to the child's standard input, one a line:
//   collect SOURCE TARGET [auto]   types the ids (auto: ticks 采集完自动开始克隆) and clicks
//   开始采集 close                          the main window's close box exit the tray menu's 退出
class Commands : public QObject
{
public:
    explicit Commands(ProgramGlobals &globals)
        : m_globals(globals), m_input(0, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char buffer[256];
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(buffer, static_cast<qsizetype>(count));
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            // Each command is a handler of its own: a click's handler runs on while the
            // next commands come in nested inside its waits, as a user's clicks would.
            QTimer::singleShot(0, this, [this, line] { run(line.split(u(" "))); });
        }
    }

    void run(const QStringList &words)
    {
        if (words.value(0) == u("collect")) {
            // The panel takes clicks once the start-up check has unlocked it.
            const auto *panel = unit<QTabWidget>(m_globals, "选择夹1");
            if (!QTest::qWaitFor([panel] { return panel->isEnabled(); }, 10000)) {
                say(u("the panel stayed locked"));
            }
            unit<QLineEdit>(m_globals, "编辑框_原杂志ID")->setText(words.value(1));
            unit<QLineEdit>(m_globals, "编辑框_杂志ID")->setText(words.value(2));
            unit<QCheckBox>(m_globals, "选择框_自动克隆")->setChecked(words.value(3) == u("auto"));
            unit<QPushButton>(m_globals, "按钮_采集宝贝")->click();
        } else if (words.value(0) == u("close")) {
            say(u("closing"));
            m_globals.mainWindow->close();
            say(u("close returned"));
        } else if (words.value(0) == u("exit")) {
            say(u("exiting"));
            unit<QAction>(m_globals, "exitMenuAction")->trigger();
            say(u("exit returned"));
        }
    }

    ProgramGlobals &m_globals;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

// The program as main() starts it, with the fake tray, standing in `folder`. `login`: the
// member's login cookie is in the store. `action` "exit" chooses the tray menu's 退出
// once the panel is unlocked; "commands" carries out what the test sends.
int runChild(const QString &folder, const QString &action, bool login)
{
    ui::setProgramDirectory(folder);
    cookies::CookieStore::instance()->setFilePath(std::filesystem::path(folder.toStdString()) /
                                                  "cookies.txt");
    if (login) {
        cookies::Cookie cookie;
        cookie.domain = "127.0.0.1";
        cookie.name = "MEILISHUO_GLOBAL_KEY";
        cookie.value = "tessarine-member";
        cookie.expires = 4102444800; // 2100: a lasting login, kept in the file
        cookies::CookieStore::instance()->set(cookie);
    }
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(u("http"), &opened, "open");
    testing::BoxCloser boxes([](QMessageBox &box) { say(u("box: ") + box.text()); });
    // The update window stays up until its user closes it, unless it is downloading.
    QTimer updateWindowCloser;
    QObject::connect(&updateWindowCloser, &QTimer::timeout, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (action != u("commands") && modal != nullptr &&
            modal->objectName() == u("UpdateWindow")) {
            say(u("update window closed"));
            modal->close();
        }
    });
    updateWindowCloser.start(20);
    testing::FakeTrayShell shell;
    ProgramGlobals globals(settings(), shell);
    endReport = {&globals, &shell};
    std::at_quick_exit(reportAtTheEnd);
    RunModuleInitialisers(globals);
    StartupLoadMainWindow(globals);
    Commands commands(globals);
    if (action == u("exit")) {
        QTimer::singleShot(0, [&globals] {
            const auto *panel = unit<QTabWidget>(globals, "选择夹1");
            if (QTest::qWaitFor([panel] { return panel->isEnabled(); }, 10000)) {
                say(u("unlocked"));
            }
            unit<QAction>(globals, "exitMenuAction")->trigger();
            say(u("exit returned"));
        });
    }
    QApplication::exec();
    say(u("exec returned"));
    return 1;
}

std::string noticeRecord(const testing::StandIn &standIn, const std::string &version)
{
    return version + "|1|http://127.0.0.1:" + std::to_string(standIn.port()) +
           "/|soft/|x|y|z|0|http://manual.example.com/page";
}

} // namespace

class ProgramEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servicePausedEndsWithZero();
    void updateAnnouncedHandsOverAndEndsWithZero();
    void exitMenuRemovesTheIconAndEndsWithZero();
    void closedDuringTheWaitOfAClonePassCreatesNoMoreShares();
    void endedWhileCollectingSendsNoMoreRequests_data();
    void endedWhileCollectingSendsNoMoreRequests();
    void exitDuringAnUpdateDownloadStartsNothing();
    void failedUpdateDownloadEndsWithoutStartingTheUpdater();
    void completedInstallStartsTheUpdaterOnce();

private:
    struct Outcome
    {
        int exitCode = -1; // as testing::ChildOutcome
        QStringList lines;
        QString folder;
    };
    // Runs the child against `standIn`; `whileRunning` (optional) gets the running child
    // to drive. `folder` is the program folder, kept for the test to look into.
    Outcome runProgram(const testing::StandIn &standIn, const QString &action, bool login,
                       const QTemporaryDir &folder,
                       const std::function<void(QProcess &)> &whileRunning = {},
                       const std::map<std::string, std::string> &extraEnvironment = {});
    Outcome runStartup(const testing::NoticePage &page1, const QString &action,
                       bool withUpdater = false);
    // The demo scenario with `collect` (the stand-in's section) and the notice `record`.
    static std::string scenario(const Json &collect, const std::string &record);
    // Sends `command` once `ready` holds, and returns how many requests the stand-in had
    // been sent by then.
    static std::size_t sendWhen(QProcess &child, const testing::StandIn &standIn,
                                const std::function<bool()> &ready, const char *command);
    static std::size_t countRequests(const testing::StandIn &standIn, std::string_view prefix);
    static bool endedCleanly(const Outcome &outcome);
    static QString describe(const Outcome &outcome);
};

std::string ProgramEndTest::scenario(const Json &collect, const std::string &record)
{
    QFile file(u(TESSARINE_SOURCE_DIR "/testing/demo_scenario.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    Json json = Json::parse(file.readAll().toStdString());
    if (!collect.is_null()) {
        json["collect"] = collect;
    }
    json["notice"]["page1"]["record"] = record;
    return json.dump();
}

std::size_t ProgramEndTest::countRequests(const testing::StandIn &standIn, std::string_view prefix)
{
    std::size_t count = 0;
    for (const testing::RecordedRequest &request : standIn.requests()) {
        if (request.target.starts_with(prefix)) {
            ++count;
        }
    }
    return count;
}

std::size_t ProgramEndTest::sendWhen(QProcess &child, const testing::StandIn &standIn,
                                     const std::function<bool()> &ready, const char *command)
{
    if (!QTest::qWaitFor(ready, 30000)) {
        return 0;
    }
    const std::size_t before = standIn.requests().size();
    child.write(command);
    child.write("\n");
    child.waitForBytesWritten();
    return before;
}

ProgramEndTest::Outcome
ProgramEndTest::runProgram(const testing::StandIn &standIn, const QString &action, bool login,
                           const QTemporaryDir &folder,
                           const std::function<void(QProcess &)> &whileRunning,
                           const std::map<std::string, std::string> &extraEnvironment)
{
    Outcome outcome;
    outcome.folder = folder.path();
    QString error;
    const auto demo = testing::demoEnvironment(TESSARINE_SOURCE_DIR, standIn.baseUrl(), &error);
    if (!demo) {
        qWarning() << "the stand-in's settings:" << error;
        return outcome;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : *demo) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    for (const auto &[name, value] : extraEnvironment) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {u("--child"), folder.path(), action, login ? u("login") : u("-")});
    if (!child.waitForStarted()) {
        return outcome;
    }
    if (whileRunning) {
        whileRunning(child);
    }
    const testing::ChildOutcome ended = testing::awaitChild(child);
    outcome.exitCode = ended.exitCode;
    outcome.lines = ended.lines;
    return outcome;
}

QString ProgramEndTest::describe(const Outcome &outcome)
{
    return u("exit code %1, printed: %2").arg(outcome.exitCode).arg(outcome.lines.join(u("|")));
}

bool ProgramEndTest::endedCleanly(const Outcome &outcome)
{
    // The end routine never returns into the handler that asked for it, nor into exec.
    return outcome.exitCode == 0 && !outcome.lines.contains(u("exec returned")) &&
           !outcome.lines.contains(u("close returned")) &&
           !outcome.lines.contains(u("exit returned")) && outcome.lines.contains(u("freed: 1")) &&
           outcome.lines.contains(u("tray deletes: 1"));
}

ProgramEndTest::Outcome ProgramEndTest::runStartup(const testing::NoticePage &page1,
                                                   const QString &action, bool withUpdater)
{
    testing::StandIn standIn(testing::noticeScenario(page1));
    QTemporaryDir folder;
    if (withUpdater) {
        QFile updater(QDir(folder.path()).filePath(u("rv_update.exe")));
        updater.open(QIODevice::WriteOnly);
        updater.write("not a verified updater");
    }
    return runProgram(standIn, action, false, folder);
}

void ProgramEndTest::servicePausedEndsWithZero()
{
    // An update is announced too: the switch is looked at first.
    const Outcome outcome =
        runStartup({"131|0|a|b|c|d|e|0|http://manual.example.com/"}, QString(), true);
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QVERIFY(outcome.lines.contains(u("box: 软件已暂停服务!如有疑问请联系QQ：") +
                                   QString::fromStdString(defaultSettings().ServiceContactNumber)));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("opened:")));
}

void ProgramEndTest::updateAnnouncedHandsOverAndEndsWithZero()
{
    const Outcome outcome =
        runStartup({"131|1|a|b|c|d|e|0|http://manual.example.com/page"}, QString(), true);
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    // The updater found beside the program is not verified: the manual page opens instead.
    QVERIFY(outcome.lines.contains(u("opened: http://manual.example.com/page")));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("box:")));
    QVERIFY(outcome.lines.contains(u("update window closed")));
}

void ProgramEndTest::exitMenuRemovesTheIconAndEndsWithZero()
{
    const Outcome outcome = runStartup({"130|1|a|b|c|d|e|0"}, u("exit"));
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QVERIFY(outcome.lines.contains(u("unlocked")));
}

void ProgramEndTest::closedDuringTheWaitOfAClonePassCreatesNoMoreShares()
{
    testing::StandIn standIn;
    standIn.setScenario(scenario(nullptr, noticeRecord(standIn, "130")));
    QTemporaryDir folder;
    std::size_t createsAtTheClose = 0;
    // 20 s between rows run as 4 s: the close comes in the wait after the first row.
    const Outcome outcome = runProgram(
        standIn, u("commands"), true, folder,
        [&](QProcess &child) {
            child.write("collect 100 2024 auto\n");
            sendWhen(
                child, standIn, [&] { return !standIn.records("create").empty(); }, "close");
            createsAtTheClose = standIn.records("create").size();
        },
        {{"TESSARINE_TIME_SCALE", "0.2"}});
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QCOMPARE(createsAtTheClose, std::size_t(1));
    QCOMPARE(standIn.records("create").size(), createsAtTheClose);
    // What the program keeps on disk is whole: the login and the cached notice.
    QFile cookies(QDir(outcome.folder).filePath(u("cookies.txt")));
    QVERIFY(cookies.open(QIODevice::ReadOnly));
    QVERIFY(cookies.readAll().contains("MEILISHUO_GLOBAL_KEY"));
    QFile config(QDir(outcome.folder).filePath(u("Config.ini")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    QVERIFY(config.readAll().contains(QByteArray("130|1|http://127.0.0.1:")));
}

void ProgramEndTest::endedWhileCollectingSendsNoMoreRequests_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("requests"); // what the stand-in is sent while it waits
    QTest::addColumn<QString>("command");
    const QString pages = u("/aj/getGoods/magazinePoster");
    // 777 never ends and each of its pages comes late; the demo's 100 is resolved slowly.
    QTest::newRow("paging, close box") << u("777") << pages << u("close");
    QTest::newRow("paging, tray exit") << u("777") << pages << u("exit");
    QTest::newRow("resolving the shares, close box") << u("100") << u("/share/") << u("close");
}

void ProgramEndTest::endedWhileCollectingSendsNoMoreRequests()
{
    QFETCH(QString, source);
    QFETCH(QString, requests);
    QFETCH(QString, command);
    Json collect = Json::parse(scenario(nullptr, "x"))["collect"];
    collect["magazines"]["777"] = {{"endless", true}, {"delayMs", 100}};
    collect["shareDelayMs"] = 200;
    testing::StandIn standIn;
    standIn.setScenario(scenario(collect, noticeRecord(standIn, "130")));
    QTemporaryDir folder;
    std::size_t requestsAtTheEnd = 0;
    const Outcome outcome = runProgram(standIn, u("commands"), true, folder, [&](QProcess &child) {
        child.write(u("collect %1 2024\n").arg(source).toUtf8());
        requestsAtTheEnd = sendWhen(
            child, standIn, [&] { return countRequests(standIn, requests.toStdString()) >= 3; },
            command.toUtf8().constData());
    });
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QVERIFY(requestsAtTheEnd > 0);
    // At most the request that was on its way when the end was asked.
    QVERIFY(standIn.requests().size() <= requestsAtTheEnd + 1);
}

void ProgramEndTest::exitDuringAnUpdateDownloadStartsNothing()
{
    // A long archive, sent slowly.
    const Json update = {
        {"base", "/soft/"}, {"size", 400000}, {"drip_bytes", 2000}, {"drip_ms", 20}};
    testing::StandIn standIn;
    Json json = Json::parse(scenario(nullptr, noticeRecord(standIn, "131")));
    json["update"] = update;
    standIn.setScenario(json.dump());
    QTemporaryDir folder;
    const Outcome outcome = runProgram(standIn, u("commands"), false, folder, [&](QProcess &child) {
        sendWhen(
            child, standIn, [&] { return !standIn.records("update").empty(); }, "exit");
    });
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QCOMPARE(standIn.records("update").size(), std::size_t(1));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("opened:")));
    QVERIFY(!outcome.lines.join(u("|")).contains(u("box:")));
}

void ProgramEndTest::failedUpdateDownloadEndsWithoutStartingTheUpdater()
{
    testing::StandIn standIn;
    Json json = Json::parse(scenario(nullptr, noticeRecord(standIn, "131")));
    json["update"] = {{"base", "/soft/"}, {"drop_after", 1000}};
    standIn.setScenario(json.dump());
    QTemporaryDir folder;
    const Outcome outcome = runProgram(standIn, u("commands"), false, folder);
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QCOMPARE(outcome.lines.count(u("box: 下载失败!请手动下载更新")), 1);
    QCOMPARE(outcome.lines.count(u("opened: http://manual.example.com/page")), 1);
}

void ProgramEndTest::completedInstallStartsTheUpdaterOnce()
{
    testing::UpdateSigner signer;
    QTemporaryDir work;
    const std::filesystem::path marker = work.filePath(u("updater_starts")).toStdString();
    const std::filesystem::path archive = work.filePath(u("served.zip")).toStdString();
    // Ends before the signature trailer, which the shell therefore never reads.
    const std::string updater = "#!/bin/sh\necho started >> '" + marker.string() + "'\nexit 0\n";
    QVERIFY(signer.writeSigned(archive, {{"rv_update.exe", signer.signProgram(updater)},
                                         {"Data/notes.txt", "new version"}}));
    testing::StandIn standIn;
    Json json = Json::parse(scenario(nullptr, noticeRecord(standIn, "131")));
    json["update"] = {{"base", "/soft/"}, {"archive", archive.string()}};
    standIn.setScenario(json.dump());
    QTemporaryDir folder;
    const Outcome outcome = runProgram(standIn, u("commands"), false, folder, {},
                                       {{"TESSARINE_PUBLISHER_KEY", signer.publicKeyHex()}});
    QVERIFY2(endedCleanly(outcome), qPrintable(describe(outcome)));
    QVERIFY(QFile::exists(QDir(folder.path()).filePath(u("Data/notes.txt"))));
    QFile starts(QString::fromStdString(marker.string()));
    QTRY_VERIFY_WITH_TIMEOUT(starts.exists() && starts.size() > 0, 10000);
    // Every start was made before the program ended; give the second, if any, the time
    // its shell needs to write.
    QTest::qWait(1000);
    QVERIFY(starts.open(QIODevice::ReadOnly));
    QCOMPARE(starts.readAll(), QByteArray("started\n"));
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::initialiseFramework();
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        std::strcmp(argv[4], "login") == 0);
    }
    ProgramEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "program_end_qtest.moc"
