// The tray icon's menu while a modal window is up: the program, as main() starts it with the
// real notification area, opens the framework's message box or its file dialog; a right
// click on the icon (xdotool, as a user's) must still bring up the tray menu, and its 退出
// must end the program with 0, also when the notification area restarts while the modal
// window is up and the program adds its icon anew. The program's own windows stay blocked
// meanwhile: a click on a button of the main window does nothing. The program runs in a
// child process (this executable with --child) against the stand-in service.
#include "cloner/main_window.h"
#include "cloner/program_start.h"
#include "cloner/settings.h"
#include "platform/framework_ui.h"
#include "platform/qt_translation.h"
#include "platform/tray_shell.h"
#include "testing/support/child_process.h"
#include "testing/support/demo_environment.h"
#include "testing/support/notice_scenario.h"
#include "testing/support/standin.h"
#include "testing/support/x11_display.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace tess;
using tess::testing::say;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString at(const QPoint &point)
{
    return u("%1 %2").arg(point.x()).arg(point.y());
}

// Tells the parent where the menu's 退出 is, once the menu is on the screen.
class MenuReporter : public QObject
{
public:
    MenuReporter(QMenu &menu, QAction &exit) : m_menu(menu), m_exit(exit)
    {
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            QTimer::singleShot(0, &m_menu, [this] {
                say(u("exit item ") +
                    at(m_menu.mapToGlobal(m_menu.actionGeometry(&m_exit).center())));
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMenu &m_menu;
    QAction &m_exit;
};

// When the notification area comes back while a modal window is up, says where the icon
// that the program adds anew stands.
class NewIconReporter : public QObject
{
public:
    NewIconReporter(QWidget &window, tray::TrayShellQt &shell)
        : m_window(window), m_shell(shell),
          m_taskbarCreated(shell.registerWindowMessage("TaskbarCreated"))
    {
        window.installEventFilter(this);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (!m_shell.iconGeometry(&m_window, TrayIconId).isEmpty()) {
                m_poll.stop();
                QTimer::singleShot(1000, this, [this] { // the tray host takes the icon in
                    say(u("new icon ") + at(m_shell.iconGeometry(&m_window, TrayIconId).center()));
                });
            }
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == tray::WindowMessageEvent::eventType() &&
            static_cast<const tray::WindowMessageEvent *>(event)->message() == m_taskbarCreated &&
            QApplication::activeModalWidget() != nullptr) {
            m_poll.start(50); // the tray module adds the icon as this message reaches it
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &m_window;
    tray::TrayShellQt &m_shell;
    std::uint32_t m_taskbarCreated;
    QTimer m_poll;
};

// The program standing in `folder`; once its panel is unlocked it says where its tray icon
// and a button of its main window are, and opens `modal` ("box" or "file").
int runChild(const QString &folder, const QString &modal)
{
    ui::setProgramDirectory(folder);
    tray::TrayShellQt trayShell;
    ProgramGlobals globals(settings(), trayShell);
    RunModuleInitialisers(globals);
    StartupLoadMainWindow(globals);
    MainWindow &window = *globals.mainWindow;
    auto *menu = window.findChild<QMenu *>(u("托盘菜单"));
    auto *exit = window.findChild<QAction *>(u("exitMenuAction"));
    auto *button = window.findChild<QPushButton *>(u("按钮_采集宝贝"));
    if (menu == nullptr || exit == nullptr || button == nullptr) {
        say(u("the window lacks its units"));
        return 3;
    }
    const MenuReporter reporter(*menu, *exit);
    const NewIconReporter newIcon(window, trayShell);
    QObject::connect(button, &QPushButton::pressed, [] { say(u("button pressed")); });
    QTimer::singleShot(0, [&] {
        const auto *panel = window.findChild<QTabWidget *>(u("选择夹1"));
        const auto icon = [&] { return trayShell.iconGeometry(&window, TrayIconId); };
        if (!QTest::qWaitFor([&] { return panel->isEnabled() && !icon().isEmpty(); }, 20000)) {
            say(u("the panel stayed locked or the icon never came"));
            return;
        }
        QTest::qWait(1000); // the tray host takes the icon in
        say(u("icon ") + at(icon().center()));
        say(u("button ") + at(button->mapToGlobal(button->rect().center())));
        QTimer shown;
        QObject::connect(&shown, &QTimer::timeout, [&shown] {
            if (const QWidget *up = QApplication::activeModalWidget(); up && up->isVisible()) {
                say(u("modal shown"));
                shown.stop();
            }
        });
        shown.start(50);
        if (modal == u("file")) {
            window.findChild<ui::FileDialogUnit *>(u("通用对话框1"))->open(&window);
        } else {
            ui::messageBox(u("盒子"), u("提示"), ui::StyleExclamation);
        }
        say(u("modal closed"));
    });
    QApplication::exec();
    say(u("exec returned"));
    return 1;
}

// Clicks as a user would on the display that `environment` names.
bool xdotoolClick(const QProcessEnvironment &environment, const QString &where, int button)
{
    const QStringList xy = where.split(u(" "));
    if (xy.size() != 2) {
        return false;
    }
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u("xdotool"),
                  {u("mousemove"), xy.at(0), xy.at(1), u("click"), QString::number(button)});
    return xdotool.waitForFinished() && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// An X display of the test's own with a tray host (trayer) of its own, which the test
// ends and starts again as a user restarting the notification area would.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        // It writes its display's number once it listens, passing over numbers in use.
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(u("Xvfb"), {u("-displayfd"), u("1"), u("-screen"), u("0"), u("1280x1024x24"),
                                   u("-nolisten"), u("tcp")});
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        const QString number = QString::fromUtf8(m_server.readLine()).trimmed();
        if (!number.isEmpty()) {
            m_environment.insert(u("DISPLAY"), u(":") + number);
            startTrayHost();
        }
    }
    ~OwnDisplay()
    {
        end(m_trayHost);
        end(m_server);
    }
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;

    bool running() const
    {
        return m_server.state() == QProcess::Running && m_trayHost.state() == QProcess::Running;
    }
    // The environment with this display as DISPLAY.
    const QProcessEnvironment &environment() const { return m_environment; }

    void restartTrayHost()
    {
        end(m_trayHost);
        // Gone for longer than the program takes to see it (it looks each second).
        QTest::qWait(1500);
        startTrayHost();
    }

private:
    void startTrayHost()
    {
        m_trayHost.setProcessEnvironment(m_environment);
        m_trayHost.setStandardOutputFile(QProcess::nullDevice());
        m_trayHost.setStandardErrorFile(QProcess::nullDevice());
        m_trayHost.start(u("trayer"), {u("--align"), u("right"), u("--edge"), u("top"),
                                       u("--widthtype"), u("request"), u("--height"), u("24")});
        m_trayHost.waitForStarted();
    }
    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QProcess m_server;
    QProcess m_trayHost;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

// Reads the child's lines as they come.
class ChildLines
{
public:
    explicit ChildLines(QProcess &child) : m_child(child) {}

    // The rest of the first line that begins with `prefix`, waiting up to `ms` for it.
    std::optional<QString> await(const QString &prefix, int ms = 20000)
    {
        std::optional<QString> found;
        (void)QTest::qWaitFor(
            [&] {
                m_seen += QString::fromUtf8(m_child.readAllStandardOutput());
                for (const QString &line : m_seen.split(u("\n"))) {
                    if (line.startsWith(prefix)) {
                        found = line.mid(prefix.size());
                        return true;
                    }
                }
                return m_child.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }

    QString seen() const { return m_seen; }

private:
    QProcess &m_child;
    QString m_seen;
};

} // namespace

class TrayMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void exitFromUnderAModal_data();
    void exitFromUnderAModal();
};

void TrayMenuTest::init()
{
    if (QGuiApplication::platformName() != u("xcb")) {
        QSKIP("needs an X display with a tray host (scripts/test.sh)");
    }
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
}

void TrayMenuTest::exitFromUnderAModal_data()
{
    QTest::addColumn<QString>("modal");
    QTest::addColumn<bool>("trayHostRestarts");
    QTest::newRow("message box") << u("box") << false;
    QTest::newRow("file dialog") << u("file") << false;
    QTest::newRow("message box, tray host restarted") << u("box") << true;
    QTest::newRow("file dialog, tray host restarted") << u("file") << true;
}

void TrayMenuTest::exitFromUnderAModal()
{
    QFETCH(QString, modal);
    QFETCH(bool, trayHostRestarts);
    // The tray host that the test restarts is one of its own, on a display of its own.
    std::optional<OwnDisplay> ownDisplay;
    if (trayHostRestarts) {
        ownDisplay.emplace();
        QVERIFY(ownDisplay->running());
    }
    testing::StandIn standIn(testing::noticeScenario({"130|1|a|b|c|d|e|0"}));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto demo = testing::demoEnvironment(TESSARINE_SOURCE_DIR, standIn.baseUrl());
    QVERIFY(demo);
    QProcessEnvironment environment =
        ownDisplay ? ownDisplay->environment() : QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : *demo) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {u("--child"), folder.path(), modal});
    QVERIFY(child.waitForStarted());
    ChildLines lines(child);

    std::optional<QString> icon = lines.await(u("icon "));
    const std::optional<QString> button = lines.await(u("button "));
    QVERIFY2(icon && button, qPrintable(lines.seen()));
    QVERIFY2(lines.await(u("modal shown")), qPrintable(lines.seen()));
    if (ownDisplay) {
        ownDisplay->restartTrayHost();
        icon = lines.await(u("new icon "));
        QVERIFY2(icon, qPrintable(u("no icon came anew: ") + lines.seen()));
    }
    // The main window takes no click while the modal window is up.
    QVERIFY(xdotoolClick(environment, *button, 1));
    QVERIFY(xdotoolClick(environment, *icon, 3));
    const std::optional<QString> exitItem = lines.await(u("exit item "), 10000);
    QVERIFY2(exitItem, qPrintable(u("no tray menu came up: ") + lines.seen()));
    QVERIFY(xdotoolClick(environment, *exitItem, 1));

    const testing::ChildOutcome ended = testing::awaitChild(child);
    const QString said = lines.seen() + ended.lines.join(u("\n"));
    QCOMPARE(ended.exitCode, 0);
    QVERIFY2(!said.contains(u("button pressed")), qPrintable(said));
    QVERIFY2(!said.contains(u("modal closed")), qPrintable(said));
    QVERIFY2(!said.contains(u("exec returned")), qPrintable(said));
}

int main(int argc, char *argv[])
{
    if (const int skipped = testing::skipWithoutDisplay(argc, argv)) {
        return skipped;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        // The program's own start.
        ui::initialiseFramework();
        ui::installQtTranslation();
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    TrayMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tray_menu_x11test.moc"
