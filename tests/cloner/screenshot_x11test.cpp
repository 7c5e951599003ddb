// Renders the loaded main window on a real X display to a PNG beside the test, for a
// look at the layout; the picture is checked to exist and to hold a drawn window.
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/framework_ui.h"
#include "testing/support/box_closer.h"
#include "testing/support/x11_display.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTest>

class ScreenshotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainWindowRendersToAPicture();
};

void ScreenshotTest::mainWindowRendersToAPicture()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs an X display (QT_QPA_PLATFORM=xcb)");
    }
    tess::ClonerState state;
    // No notice page here (a closed local port): the check says so in a box.
    tess::Settings settings = tess::settings();
    settings.NoticeUrl1 = "http://127.0.0.1:1/w2/blogDetail.do?hostID=1&blogId=1";
    settings.NoticeUrl2 = "http://127.0.0.1:1/home.php?mod=space&uid=1&do=blog&id=1";
    tess::testing::BoxCloser boxCloser;
    tess::MainWindow window(state, settings);
    window.load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200); // let the first paint reach the screen

    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main_window.png"));
    QFile::remove(path);
    QVERIFY(shot.save(path, "PNG"));

    const QImage saved(path);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), window.size() * window.devicePixelRatio());
    // Not blank: a drawn window holds text, frames and the coloured hint labels.
    QSet<QRgb> colours;
    for (int y = 0; y < saved.height(); y += 3) {
        for (int x = 0; x < saved.width(); x += 3) {
            colours.insert(saved.pixel(x, y));
        }
    }
    QVERIFY2(colours.size() > 16, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
    const bool hasRed = std::any_of(colours.cbegin(), colours.cend(), [](QRgb c) {
        return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
    });
    QVERIFY2(hasRed, "the red hint labels are drawn");
}

int main(int argc, char *argv[])
{
    if (const int skipped = tess::testing::skipWithoutDisplay(argc, argv)) {
        return skipped;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tess::ui::initialiseFramework();
    ScreenshotTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screenshot_x11test.moc"
