// The tray module with the real notification area: QSystemTrayIcon in a tray host
// (trayer) on an X display, clicked with xdotool as a user would.
#include "testing/support/x11_display.h"
#include "toolkit/tray_icon.h"

#include <QApplication>
#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

using namespace tess;

namespace {

// Moves the pointer to `at` with xdotool and clicks X button `button` (1 is left, 3 is right)
// `repeat` times, 80 ms apart. The result is true only when xdotool exits with 0, so a missing
// xdotool fails the calling QVERIFY.
bool click(const QPoint &at, int button, int repeat = 1)
{
    return QProcess::execute(
               QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)}) == 0;
}

// Returns the first visible top-level widget whose meta-object inherits `className`, or nullptr
// when there is none. Matching by class name lets the test find a widget type it cannot include.
QWidget *visibleTopLevel(const char *className)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->isVisible() && w->inherits(className)) {
            return w;
        }
    }
    return nullptr;
}

} // namespace

// Each test builds its own shell and module around a shown window, so the tests share nothing but
// the icon made in init.
class TrayIconX11Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void iconClicksAndBalloonInTheRealArea();
    void closingTheWindowTakesTheIconAway();

private:
    QIcon m_icon;
};

// Runs before each test. A test needs the xcb platform and a tray host that has registered within
// 5 s; otherwise it is skipped or fails here.
void TrayIconX11Test::init()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs an X display with a tray host (scripts/test.sh)");
    }
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
    // A plain filled 22×22 image is enough to give the window and the tray icon a non-null icon.
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(QColor(214, 48, 92));
    m_icon = QIcon(QPixmap::fromImage(image));
}

void TrayIconX11Test::iconClicksAndBalloonInTheRealArea()
{
    tray::TrayShellQt shell;
    // Every code the module passes to its end callback is collected here; the first test expects
    // none, the close test expects exactly one 0.
    std::vector<int> ends;
    TrayIconModule module(shell, [&ends](int code) { ends.push_back(code); });
    module.RegisterTaskbarCreatedMessage();
    QWidget window;
    window.setWindowIcon(m_icon);
    window.show();
    std::vector<std::int32_t> mouse;
    QVERIFY(module.TrayAddIcon(window, std::nullopt, "Tessarine",
                               [&mouse](std::int32_t m) { mouse.push_back(m); }));
    // A non-empty geometry means the host has embedded the icon. The extra second lets it settle
    // before the centre is read for clicking.
    QTRY_VERIFY_WITH_TIMEOUT(!shell.iconGeometry(&window, TrayIconId).isEmpty(), 5000);
    QTest::qWait(1000); // the tray host takes the icon in
    const QPoint centre = shell.iconGeometry(&window, TrayIconId).center();
    qInfo() << "icon at" << shell.iconGeometry(&window, TrayIconId);

    QVERIFY(click(centre, 1));
    // One left click must give exactly one 513 and nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(mouse, std::vector<std::int32_t>{513}, 5000);
    mouse.clear();
    QTest::qWait(600); // apart from the first click, so the next pair is a double click
    // Two left clicks 80 ms apart make a double click. Only the presence of 515 and a leading 513
    // are checked, not the whole sequence.
    QVERIFY(click(centre, 1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(std::find(mouse.begin(), mouse.end(), 515) != mouse.end(), 5000);
    QCOMPARE(mouse.front(), 513); // the button down before every double click
    mouse.clear();
    QTest::qWait(600);
    QVERIFY(click(centre, 3));
    // A right click must give exactly one 516.
    QTRY_COMPARE_WITH_TIMEOUT(mouse, std::vector<std::int32_t>{516}, 5000);

    QVERIFY(module.TrayShowBalloon("Tessarine V1.3", "text", tray::InfoInformation) != 0);
    // The balloon is checked through the widget that shows it, found by its class name.
    QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel("QBalloonTip") != nullptr, 5000);
    module.TrayHideBalloon();
    QTRY_VERIFY_WITH_TIMEOUT(visibleTopLevel("QBalloonTip") == nullptr, 5000);
    QVERIFY(ends.empty());
}

void TrayIconX11Test::closingTheWindowTakesTheIconAway()
{
    tray::TrayShellQt shell;
    std::vector<int> ends;
    TrayIconModule module(shell, [&ends](int code) { ends.push_back(code); });
    module.RegisterTaskbarCreatedMessage();
    QWidget window;
    window.setWindowIcon(m_icon);
    window.show();
    QVERIFY(module.TrayAddIcon(window, std::nullopt, "Tessarine"));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.iconGeometry(&window, TrayIconId).isEmpty(), 5000);
    // close() returns true because nothing vetoes the close. The geometry is checked without
    // waiting, so the icon must already be gone when close returns.
    QVERIFY(window.close());
    QVERIFY(shell.iconGeometry(&window, TrayIconId).isEmpty());
    QCOMPARE(ends, std::vector<int>{0});
    // The icon can come again: a new add is a first add.
    QVERIFY(module.TrayAddIcon(window, std::nullopt, "again"));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.iconGeometry(&window, TrayIconId).isEmpty(), 5000);
}

int main(int argc, char *argv[])
{
    if (const int skipped = tess::testing::skipWithoutDisplay(argc, argv)) {
        return skipped;
    }
    QApplication application(argc, argv);
    // Keeps the close in the second test from making the application quit while the tests still
    // run.
    QApplication::setQuitOnLastWindowClosed(false);
    TrayIconX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tray_icon_x11test.moc"
