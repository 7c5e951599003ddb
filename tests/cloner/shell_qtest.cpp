// The settings file's handlers and the shell's: ids and the auto-clone box kept in
// Config.ini, the skin, hiding into the tray and coming back, the tray icon's mouse.
#include "cloner/groups.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/settings_file.h"
#include "cloner/state.h"
#include "platform/clock.h"
#include "platform/framework_ui.h"
#include "platform/ini.h"
#include "testing/support/box_closer.h"
#include "tests/mock/fake_tray_shell.h"
#include "toolkit/conversions.h"
#include "toolkit/qt_text.h"
#include "toolkit/tray_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tess;

namespace {

QString u(const char *utf8)
{
    // The object names and ini keys in this file are written as UTF-8 source text, and this turns
    // them into QString.
    return QString::fromUtf8(utf8);
}

} // namespace

// QtTest calls init before and cleanup after every private slot, so each test gets a new window, a
// new tray module and no Config.ini.
class ShellTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Public because QDesktopServices::setUrlHandler calls it by name. Every http URL the window
    // asks to open lands in m_opened, and no browser starts.
    void captureUrl(const QUrl &url) { m_opened.append(url); }

private Q_SLOTS:
    void init();
    void cleanup();

    // QtTest pairs each _data slot with the test of the same name and runs that test once per row.
    void idBoxesKeepTheirTrimmedContent_data();
    void idBoxesKeepTheirTrimmedContent();
    void autoCloneClicksStoreOneThenZero();
    void readOnlyConfigIsNotReported();
    void aFailedWriteIsLoggedWithoutItsValue();
    void skinNumbers_data();
    void skinNumbers();
    void selectedPageTabStandsOut();
    void minimiseHidesAndShowsTheBalloon();
    void leftClickBringsTheWindowBackCentred();
    void leftClickOnAShownWindowKeepsItsPlace();
    void aWindowSentToTheTrayDuringItsSecondOnTopStaysThere();
    void doubleClickOpensTheMakersSite();
    void rightClickPopsUpTheTrayMenu();

private:
    // A member's clicks come long after the window system has told the window what became
    // of it (a minimise, say).
    static void letTheWindowSystemAnswer() { QCoreApplication::processEvents(); }
    // Finds a child of the window by object name. It gives nullptr when no child of type T has
    // that name, which the tests check before using a unit they depend on.
    template <typename T = QWidget> T *unit(const char *name)
    {
        return m_window->findChild<T *>(u(name));
    }
    Text config(std::string_view key) const
    {
        // Reads from the canshu section of the file configFilePath() names, the same file the
        // window writes, so each check sees what is on disk.
        return ini::readValue(configFilePath(), "canshu", key);
    }

    // Serves as the program directory, so Config.ini is created in this folder and never beside
    // the test binary.
    QTemporaryDir m_folder;
    Settings m_settings = defaultSettings();
    // The tray module talks to this fake. Tests read back balloonTitle, balloonText and calls from
    // it, and send mouse messages through it.
    testing::FakeTrayShell m_shell;
    std::unique_ptr<TrayIconModule> m_tray;
    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<testing::BoxCloser> m_boxes;
    QList<QUrl> m_opened;
};

void ShellTest::init()
{
    // From here on configFilePath points into the temporary folder. Removing the previous test's
    // Config.ini means each test starts with no stored values.
    ui::setProgramDirectory(m_folder.path());
    QFile::remove(QDir(m_folder.path()).filePath(u("Config.ini")));
    // No notice page here (a closed local port): the check says so in a box.
    m_settings.NoticeUrl1 = "http://127.0.0.1:1/w2/blogDetail.do?hostID=1&blogId=1";
    m_settings.NoticeUrl2 = "http://127.0.0.1:1/home.php?mod=space&uid=1&do=blog&id=1";
    m_boxes = std::make_unique<testing::BoxCloser>();
    // The tray module drives the fake shell; the int callback does nothing in these tests.
    m_tray = std::make_unique<TrayIconModule>(m_shell, [](int) {});
    m_tray->RegisterTaskbarCreatedMessage();
    // The same ShellTest object runs every test, so the state is cleared before it is used again.
    m_state = {};
    // The state gets the tray module before MainWindow is constructed from it.
    m_state.TrayModule = m_tray.get();
    m_window = std::make_unique<MainWindow>(m_state, m_settings);
    m_window->load();
    // Waits until the site configuration timer has stopped, so the startup check is over before
    // any test touches the window.
    QTRY_VERIFY(!m_window->mainUnits().siteConfigTimer.isActive());
    // No notice here, so the panel is unlocked by hand.
    unit<QTabWidget>("选择夹1")->setEnabled(true);
    // Activated and waited for, so that the focus moves the id tests make are honoured.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_opened.clear();
    // All http URLs go to captureUrl from here on; cleanup unsets the handler before this object
    // could be gone.
    QDesktopServices::setUrlHandler(u("http"), this, "captureUrl");
    // Scales the program's clock down so its waits are short during the tests; cleanup sets it
    // back to 1.0.
    clock::setTimeScale(0.01);
}

void ShellTest::cleanup()
{
    clock::setTimeScale(1.0);
    QDesktopServices::unsetUrlHandler(u("http"));
    // The window goes first because it was built on m_state, which points at m_tray.
    m_window.reset();
    m_tray.reset();
    m_boxes.reset();
    // Clears the program directory set in init.
    ui::setProgramDirectory({});
}

void ShellTest::idBoxesKeepTheirTrimmedContent_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // Blanks around the id are trimmed, full-width spaces included, while blanks inside are kept.
    // An emptied box stores an empty value.
    QTest::newRow("target with blanks")
        << QByteArray("编辑框_杂志ID") << QByteArray("zazhiid") << u("  123 ") << u("123");
    QTest::newRow("source with full-width spaces")
        << QByteArray("编辑框_原杂志ID") << QByteArray("taobaourl") << u("　456　") << u("456");
    QTest::newRow("source cleared")
        << QByteArray("编辑框_原杂志ID") << QByteArray("taobaourl") << QString() << QString();
    QTest::newRow("inner blanks kept")
        << QByteArray("编辑框_杂志ID") << QByteArray("zazhiid") << u(" 1 2 ") << u("1 2");
}

void ShellTest::idBoxesKeepTheirTrimmedContent()
{
    QFETCH(QByteArray, box);
    QFETCH(QByteArray, key);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    // A known old value goes in first, so the test can tell that setText alone writes nothing.
    ini::writeValue(configFilePath(), "canshu", key.toStdString(), "old");
    auto *edit = unit<QLineEdit>(box.constData());
    QVERIFY(edit != nullptr);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->setText(typed);
    // Leaving the box is what writes it.
    QCOMPARE(config(key.toStdString()), Text("old"));
    // The focus moves to another unit, which makes the edit box lose it.
    unit<QCheckBox>("选择框_自动克隆")->setFocus();
    // QTRY_COMPARE polls because the write follows the focus-out event, not the change of text.
    QTRY_COMPARE(toQString(config(key.toStdString())), stored);
    // An emptied box keeps its key.
    QFile file(QDir(m_folder.path()).filePath(u("Config.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw file is searched for "key=" because config() cannot tell an empty value from a
    // missing key.
    QVERIFY(file.readAll().contains(key + "="));
}

void ShellTest::autoCloneClicksStoreOneThenZero()
{
    auto *box = unit<QCheckBox>("选择框_自动克隆");
    QVERIFY(!box->isChecked());
    // Clicks at x=6, halfway down, near the left edge where the indicator sits. Each click toggles
    // the box and writes zdkl at once, with no change of focus.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCOMPARE(config("zdkl"), Text("1"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCOMPARE(config("zdkl"), Text("0"));
}

void ShellTest::readOnlyConfigIsNotReported()
{
    const QString path = QDir(m_folder.path()).filePath(u("Config.ini"));
    ini::writeValue(configFilePath(), "canshu", "zdkl", "0");
    // The file is made read-only for its owner, so the click's write cannot land. The value stays
    // 0, and the box count shows that no message box was added.
    QFile::setPermissions(path, QFile::ReadOwner);
    const int boxesBefore = static_cast<int>(m_boxes->texts.size());
    auto *box = unit<QCheckBox>("选择框_自动克隆");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCOMPARE(config("zdkl"), Text("0"));
    QCOMPARE(static_cast<int>(m_boxes->texts.size()), boxesBefore);
    // Write permission is given back for the tests that follow.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// A folder in Config.ini's place takes no write: each lost setting says so in the log, by
// its key, and no box.
void ShellTest::aFailedWriteIsLoggedWithoutItsValue()
{
    const QString path = QDir(m_folder.path()).filePath(u("Config.ini"));
    QFile::remove(path);
    // A directory at the file's path makes every write fail.
    QVERIFY(QDir().mkdir(path));
    const int boxesBefore = static_cast<int>(m_boxes->texts.size());
    // ignoreMessage must be registered before the action that logs. Each expected warning names
    // only the section and key, never the value, so 98765 does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Config.ini: [canshu] zdkl could not be written");
    auto *box = unit<QCheckBox>("选择框_自动克隆");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QTest::ignoreMessage(QtWarningMsg, "Config.ini: [canshu] zazhiid could not be written");
    auto *edit = unit<QLineEdit>("编辑框_杂志ID");
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->setText(u("98765"));
    // Moving the focus to the check box makes the edit box lose it, which is what triggers the id
    // write.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(static_cast<int>(m_boxes->texts.size()), boxesBefore);
    // rmdir succeeds only on an empty directory, so it also shows that nothing was written inside.
    QVERIFY(QDir().rmdir(path));
}

void ShellTest::skinNumbers_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("skinned");
    // Of these numbers only 28 is expected to install a stylesheet with QTabBar::tab rules; the
    // others leave none.
    QTest::newRow("28") << 28 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("34") << 34 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("not stored") << 5 << false;
}

void ShellTest::skinNumbers()
{
    QFETCH(int, number);
    QFETCH(bool, skinned);
    m_window->groups().shell.ApplyEmbeddedSkin(number);
    QCOMPARE(qApp->styleSheet().contains(u("QTabBar::tab")), skinned);
    // Skin 28 is applied again so that later tests run with the skinned style.
    m_window->groups().shell.ApplyEmbeddedSkin(28);
}

// The selected page tab carries the skin's accent; the other one does not.
void ShellTest::selectedPageTabStandsOut()
{
    auto *tabs = unit<QTabWidget>("选择夹1");
    tabs->setEnabled(true);
    tabs->setCurrentIndex(0);
    QTabBar *bar = tabs->tabBar();
    // grab renders the tab bar into a pixmap, so the colours are read without depending on what is
    // shown on screen.
    const QImage image = bar->grab().toImage();
    const QRect selected = bar->tabRect(0);
    const QRect other = bar->tabRect(1);
    // Three pixels in from the left edge, at mid-height, samples a tab's fill rather than its
    // border.
    const QColor selectedColour = image.pixelColor(selected.left() + 3, selected.center().y());
    const QColor otherColour = image.pixelColor(other.left() + 3, other.center().y());
    // Red above 180 with green below 120 is the reddish accent. The other tab must stay light,
    // with red and green both above 200.
    QVERIFY2(selectedColour.red() > 180 && selectedColour.green() < 120,
             qPrintable(selectedColour.name()));
    QVERIFY2(otherColour.red() > 200 && otherColour.green() > 200, qPrintable(otherColour.name()));
    // Framed on the left and at the top as well, not only on the right.
    const QColor leftEdge = image.pixelColor(other.left(), other.center().y());
    // Lightness below 230 in the tab's leftmost column means a darker frame line is drawn there.
    QVERIFY2(leftEdge.lightness() < 230, qPrintable(leftEdge.name()));
    // The page units still stand where the template puts them.
    QCOMPARE(unit("超级列表框1")->mapTo(tabs, QPoint(0, 0)), QPoint(4, 22));
}

void ShellTest::minimiseHidesAndShowsTheBalloon()
{
    QVERIFY(m_window->isVisible());
    // Moving the window is no minimise.
    m_window->move(m_window->pos() + QPoint(10, 10));
    // The handler is called by hand after each change. It looks at the window's state, so a plain
    // move leaves the window shown and no balloon.
    m_window->groups().shell.OnMainWindowMoved();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_shell.balloonText.empty());

    m_window->setWindowState(Qt::WindowMinimized);
    // Minimised and then reported, the window is hidden and the balloon shows the title and text
    // held in the state.
    m_window->groups().shell.OnMainWindowMoved();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_shell.balloonTitle, m_state.BalloonTitle);
    QCOMPARE(m_shell.balloonText, m_state.BalloonText);
    QCOMPARE(m_shell.calls.back().data.dwInfoFlags, 1U);
}

void ShellTest::leftClickBringsTheWindowBackCentred()
{
    // A corner position, so the centring checked below is a real move and cannot be mistaken for
    // the window's old place.
    m_window->move(5, 5);
    m_window->setWindowState(Qt::WindowMinimized);
    m_window->groups().shell.OnMainWindowMoved();
    letTheWindowSystemAnswer();
    QVERIFY(!m_window->isVisible());
    bool onTopDuringWait = false;
    // mouse() returns only after the handler's on-top wait, so this 2 ms timer fires inside it and
    // records the flag while it is set.
    QTimer::singleShot(
        2, [&] { onTopDuringWait = m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
    m_shell.mouse(tray::LeftButtonDown);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(onTopDuringWait);
    QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect screen = m_window->screen()->geometry();
    const QRect frame = m_window->frameGeometry();
    // The frame is centred, not the client area: a 600-wide frame on a 1920-wide screen starts at
    // 660.
    QCOMPARE(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
    QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
}

void ShellTest::leftClickOnAShownWindowKeepsItsPlace()
{
    // A shown window keeps the position it has and is not recentred.
    m_window->move(40, 30);
    const QPoint before = m_window->pos();
    m_shell.mouse(tray::LeftButtonDown);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->pos(), before);
    // The on-top flag is not left set after the click.
    QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void ShellTest::aWindowSentToTheTrayDuringItsSecondOnTopStaysThere()
{
    bool hiddenDuringWait = false;
    // Minimising during the on-top wait sends the window to the tray at once. The handler neither
    // brings it back nor leaves the on-top flag set.
    QTimer::singleShot(2, [&] {
        m_window->setWindowState(Qt::WindowMinimized); // the member minimises it: into the tray
        hiddenDuringWait = !m_window->isVisible();
    });
    m_shell.mouse(tray::LeftButtonDown);
    QVERIFY(hiddenDuringWait);
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // A click on the icon brings it back as ever.
    letTheWindowSystemAnswer();
    m_shell.mouse(tray::LeftButtonDown);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
}

void ShellTest::doubleClickOpensTheMakersSite()
{
    m_window->setWindowState(Qt::WindowMinimized);
    m_window->groups().shell.OnMainWindowMoved();
    letTheWindowSystemAnswer();
    // The button-down comes first, as in a real double click, and it already shows the window.
    m_shell.mouse(tray::LeftButtonDown);
    m_shell.mouse(tray::LeftDoubleClick);
    QVERIFY(m_window->isVisible());
    // Exactly one URL, the maker's site address, was opened.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(toQString(m_settings.MakerSiteUrl))});
    // Other mouse messages do nothing.
    m_shell.mouse(tray::MiddleButtonDown);
    QCOMPARE(m_opened.size(), 1);
}

void ShellTest::rightClickPopsUpTheTrayMenu()
{
    auto *menu = unit<QMenu>("托盘菜单");
    QVERIFY(menu != nullptr);
    bool shown = false;
    // The menu pops up in a call that does not return until it closes, so checking and closing it
    // happen from this timer while mouse() is still running.
    QTimer::singleShot(20, [&] {
        shown = menu->isVisible();
        menu->close(); // clicking elsewhere closes it without a choice
    });
    m_shell.mouse(tray::RightButtonDown);
    QVERIFY(shown);
    QVERIFY(!menu->isVisible());
    // Closing the menu without a choice opens nothing, and the window stays shown.
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_window->isVisible());
}

int main(int argc, char *argv[])
{
    // Set before QApplication exists, which Qt requires for this attribute.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Hiding the window into the tray must not end the application in the middle of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::initialiseFramework();
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_qtest.moc"
