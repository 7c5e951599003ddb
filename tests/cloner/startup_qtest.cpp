// The start-up sequence end to end: the program start loads the real main window
// offscreen, its check reads the stand-in's notice pages over HTTP and decides how the
// run goes on; Config.ini lives in a folder of the test's own. Paths that end the program
// are in program_end_qtest.cpp.
#include "cloner/groups.h"
#include "cloner/main_window.h"
#include "cloner/program_start.h"
#include "cloner/settings.h"
#include "cloner/settings_file.h"
#include "cloner/status_bar.h"
#include "platform/framework_ui.h"
#include "platform/ini.h"
#include "testing/support/box_closer.h"
#include "testing/support/notice_scenario.h"
#include "testing/support/standin.h"
#include "tests/mock/fake_tray_shell.h"
#include "toolkit/conversions.h"
#include "toolkit/qt_text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tess;
using testing::NoticePage;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The warning that the check raises when neither notice page gives a usable record.
const char *const NoNoticeBox = "无法连接到服务器!部分功能可能无法使用";

// One program run: its folder, the stand-in, the tray and the loaded window.
struct Run
{
    explicit Run(const NoticePage &page1, const NoticePage &page2 = {},
                 Settings base = defaultSettings())
        : standIn(testing::noticeScenario(page1, page2)), settings(std::move(base))
    {
        // configFilePath() resolves inside this folder from here on, so tests may write Config.ini
        // before start(); the destructor clears the directory again.
        ui::setProgramDirectory(folder.path());
        settings.NoticeUrl1 = testing::noticeUrl1(standIn.baseUrl());
        settings.NoticeUrl2 = testing::noticeUrl2(standIn.baseUrl());
        // The end callback records each code instead of ending the test process, so a test can
        // assert that no end was requested.
        globals = std::make_unique<ProgramGlobals>(settings, shell,
                                                   [this](int code) { endCodes.push_back(code); });
    }
    ~Run() { ui::setProgramDirectory({}); }

    // Program start up to the end of the check.
    bool start()
    {
        load();
        return finishCheck();
    }
    // Kept separate from finishCheck so a test can change widgets after the window loads and
    // before the check has finished.
    void load()
    {
        RunModuleInitialisers(*globals);
        StartupLoadMainWindow(*globals);
    }
    bool finishCheck()
    {
        // The check counts as finished when siteConfigTimer stops. The wait returns false after 20
        // s, which makes the QVERIFY around start() fail.
        ui::TimerUnit &timer = window().mainUnits().siteConfigTimer;
        return QTest::qWaitFor([&timer] { return !timer.isActive(); }, 20000);
    }

    MainWindow &window() { return *globals->mainWindow; }
    // Looks a unit up by object name and returns null when no child of that type has that name.
    template <typename T = QWidget> T *unit(const char *name)
    {
        return window().findChild<T *>(QString::fromUtf8(name));
    }
    QTabWidget *panel() { return unit<QTabWidget>("选择夹1"); }
    QLineEdit *sourceId() { return unit<QLineEdit>("编辑框_原杂志ID"); }
    QLineEdit *targetId() { return unit<QLineEdit>("编辑框_杂志ID"); }
    QCheckBox *autoClone() { return unit<QCheckBox>("选择框_自动克隆"); }
    // Reads the real Config.ini through the ini module, so tests see what the program wrote to
    // disk.
    Text config(std::string_view section, std::string_view key) const
    {
        return ini::readValue(configFilePath(), section, key);
    }

    QTemporaryDir folder;
    testing::StandIn standIn;
    Settings settings;
    testing::FakeTrayShell shell;
    std::vector<int> endCodes;
    std::unique_ptr<ProgramGlobals> globals;
    testing::BoxCloser boxes;
};

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdEventPreparesTheLockedWindow();
    void longSiteAddressIsCutToTheTrayFields();
    void noticeUnlocksSelectsThePageAndRestoresSettings();
    void secondPageUsedWhenTheFirstHasNoRecord();
    void panelStaysLocked_data();
    void panelStaysLocked();
    void pageFieldIsClamped_data();
    void pageFieldIsClamped();
    void autoCloneBoxRestored_data();
    void autoCloneBoxRestored();
    void withoutConfigIniTheCheckCreatesIt();
    void hugeNoticeIsCachedOnlyAsFarAsAReadGoes();
};

void StartupTest::createdEventPreparesTheLockedWindow()
{
    // A page that takes its time, so the window can be seen before the check.
    Run run({"130|1|a/|b/|x|y|z|0|m"});
    RunModuleInitialisers(*run.globals);
    StartupLoadMainWindow(*run.globals);
    MainWindow &window = run.window();
    QCOMPARE(window.windowTitle(), u("Tessarine V1.3"));
    QCOMPARE(toQString(window.statusParts().text(0)), u(" 正在加载..."));
    QCOMPARE(toQString(window.statusParts().text(1)),
             u(" 面板已锁定，请等待加载完成哦(大约需要1-10秒)"));
    QVERIFY(!run.panel()->isEnabled());
    // The check is driven by a 10 ms timer, which is still active here because the event loop has
    // not yet run.
    QCOMPARE(window.mainUnits().siteConfigTimer.interval(), 10);
    QCOMPARE(window.mainUnits().fileDialog.initialDirectory(), QDir::currentPath());
    // The tray icon with its tip; the balloon texts for later.
    QVERIFY(run.shell.shown);
    QCOMPARE(toQString(run.shell.tip), u("Corvanta旗下软件\r\n名称：Tessarine\r\nCorvanta网址：") +
                                           toQString(run.settings.MakerSiteUrl) + u("/"));
    QCOMPARE(run.globals->state.BalloonTitle, Text("Tessarine V1.3"));
    QCOMPARE(toQString(run.globals->state.BalloonText),
             u("当前版本：1.3  发布时间：2013.6.21\r\n-------------\r\nCorvanta网址：") +
                 toQString(run.settings.MakerSiteUrl) + u("/"));
    // Skin 28 is the program's look.
    QVERIFY(qApp->styleSheet().contains(u("QTabBar::tab")));
    // The same wait as finishCheck: the panel unlocks only after the timer stops.
    QVERIFY(QTest::qWaitFor([&] { return !window.mainUnits().siteConfigTimer.isActive(); }, 20000));
    QVERIFY(run.panel()->isEnabled());
}

void StartupTest::longSiteAddressIsCutToTheTrayFields()
{
    Settings base = defaultSettings();
    // With 300 extra characters the tip and the balloon text are longer than their fields, so both
    // get cut.
    base.MakerSiteUrl = "http://www.example.com/" + Text(300, 'x');
    Run run({std::nullopt}, {}, base);
    QVERIFY(run.start());
    // The tip is cut to 127 bytes. Its first 10 bytes must equal the start of the GBK-encoded
    // prefix, so the tip is stored as GBK.
    QCOMPARE(run.shell.tip.size(), std::size_t(127));
    QVERIFY(Utf8ToGbk("Corvanta旗下软件\r\n").starts_with(run.shell.tip.substr(0, 10)));
    // Minimised: the balloon shows the first 255 bytes, its title whole.
    run.window().setWindowState(Qt::WindowMinimized);
    // Called directly; minimising only hides the window through this handler, which isVisible()
    // then checks.
    run.window().groups().shell.OnMainWindowMoved(); // the moved event of a minimise
    QVERIFY(!run.window().isVisible());
    // The balloon text is cut to its first 255 bytes, while the shorter title is passed whole.
    QCOMPARE(run.shell.balloonText.size(), std::size_t(255));
    QCOMPARE(run.shell.balloonText, run.globals->state.BalloonText.substr(0, 255));
    QCOMPARE(run.shell.balloonTitle, Text("Tessarine V1.3"));
}

void StartupTest::noticeUnlocksSelectsThePageAndRestoresSettings()
{
    Run run({"130|1|a/|b/|x|y|z|1|m"});
    // The check restores these keys: taobaourl to the source ID field, zazhiid to the target ID
    // field and zdkl to the auto-clone box.
    ini::writeValue(configFilePath(), "canshu", "taobaourl", "1001");
    ini::writeValue(configFilePath(), "canshu", "zazhiid", "2002");
    ini::writeValue(configFilePath(), "canshu", "zdkl", "1");
    QVERIFY(run.start());
    QVERIFY(run.boxes.texts.isEmpty());
    QVERIFY(run.panel()->isEnabled());
    // The record's eighth field is 1, which selects the second tab; pageFieldIsClamped covers
    // other values.
    QCOMPARE(run.panel()->currentIndex(), 1);
    QCOMPARE(run.sourceId()->text(), u("1001"));
    QCOMPARE(run.targetId()->text(), u("2002"));
    QVERIFY(run.autoClone()->isChecked());
    // The record that unlocked the panel is cached under peizhi/caishu, byte for byte.
    QCOMPARE(run.config("peizhi", "caishu"), Text("130|1|a/|b/|x|y|z|1|m"));
    QVERIFY(run.endCodes.empty());
    // The loading texts give way to ones that say the tool is ready.
    QCOMPARE(toQString(run.window().statusParts().text(0)), u(" 加载完成！"));
    QCOMPARE(toQString(run.window().statusParts().text(1)), u(" 面板已解锁，可以开始采集了哦~"));
    // Only the first page was asked for.
    QCOMPARE(run.standIn.requests().size(), std::size_t(1));
}

void StartupTest::secondPageUsedWhenTheFirstHasNoRecord()
{
    const Text record = "130|1|" + Utf8ToGbk("公告") + "|b|x|y|z|0";
    // The first page has no record, so the check asks for the second page, whose record holds GBK
    // bytes.
    Run run({std::nullopt}, {record});
    ini::writeValue(configFilePath(), "canshu", "zazhiid", "77");
    QVERIFY(run.start());
    QVERIFY(run.panel()->isEnabled());
    QCOMPARE(run.panel()->currentIndex(), 0);
    QCOMPARE(run.targetId()->text(), u("77"));
    QCOMPARE(run.config("peizhi", "caishu"), record);
    const auto requests = run.standIn.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QVERIFY(requests[1].target.starts_with("/home.php?"));
}

void StartupTest::panelStaysLocked_data()
{
    QTest::addColumn<QString>("page1");
    QTest::addColumn<bool>("page1HasRecord");
    QTest::newRow("no notice on either page") << QString() << false;
    QTest::newRow("one field") << u("|") << true;
    QTest::newRow("three fields") << u("130|1|x") << true;
    QTest::newRow("seven fields") << u("130|1|a|b|c|d|e") << true;
    QTest::newRow("update with eight fields") << u("131|1|a|b|c|d|e|0") << true;
}

void StartupTest::panelStaysLocked()
{
    QFETCH(QString, page1);
    QFETCH(bool, page1HasRecord);
    // A row without a record builds a NoticePage with nullopt; the second page stays at its
    // default.
    Run run(page1HasRecord ? NoticePage{page1.toStdString()} : NoticePage{std::nullopt});
    // A record and a target ID already on disk. Neither may unlock the panel, and the ID must not
    // be restored.
    ini::writeValue(configFilePath(), "peizhi", "caishu", "130|1|an earlier record");
    ini::writeValue(configFilePath(), "canshu", "zazhiid", "2002");
    QVERIFY(run.start());
    QCOMPARE(run.boxes.texts, QStringList{u(NoNoticeBox)});
    QCOMPARE(run.boxes.captions, QStringList{u("提示")});
    QCOMPARE(run.boxes.icons.value(0), QMessageBox::Warning);
    QVERIFY(!run.panel()->isEnabled());
    // The settings are not restored; the record of this start replaces the earlier one.
    QCOMPARE(run.targetId()->text(), QString());
    QCOMPARE(toQString(run.config("peizhi", "caishu")), page1);
    QVERIFY(run.endCodes.empty());
    // The status bar says that the server could not be reached, not that it still loads.
    QCOMPARE(toQString(run.window().statusParts().text(0)), u(" 加载失败！"));
    QCOMPARE(toQString(run.window().statusParts().text(1)),
             u(" 无法连接到服务器，面板已锁定，请检查网络后重新打开软件"));
    // Nothing is retried; the program runs on.
    QTest::qWait(50);
    QCOMPARE(run.boxes.texts.size(), 1);
    QVERIFY(run.window().isVisible());
}

void StartupTest::pageFieldIsClamped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("page");
    QTest::newRow("zero") << u("0") << 0;
    QTest::newRow("below zero") << u("-5") << 0;
    // Values above the last tab are clamped to index 1. Negative values and values without digits
    // give 0.
    QTest::newRow("beyond the pages") << u("7") << 1;
    QTest::newRow("no digits") << u("x") << 0;
}

void StartupTest::pageFieldIsClamped()
{
    QFETCH(QString, field);
    QFETCH(int, page);
    // The field under test is the eighth, followed by one more field.
    Run run({"130|1|a|b|c|d|e|" + field.toStdString() + "|m"});
    QVERIFY(run.start());
    QVERIFY(run.panel()->isEnabled());
    QCOMPARE(run.panel()->currentIndex(), page);
}

void StartupTest::autoCloneBoxRestored_data()
{
    QTest::addColumn<QString>("zdkl");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("checked");
    QTest::newRow("one") << u("1") << true << true;
    QTest::newRow("zero") << u("0") << true << false;
    QTest::newRow("empty") << QString() << true << false;
    QTest::newRow("missing") << QString() << false << false;
    // "1x" checks the box just as "1" does. Empty, "0" and a missing key all leave it unchecked.
    QTest::newRow("one with more") << u("1x") << true << true;
}

void StartupTest::autoCloneBoxRestored()
{
    QFETCH(QString, zdkl);
    QFETCH(bool, written);
    QFETCH(bool, checked);
    Run run({"130|1|a|b|c|d|e|0"});
    if (written) {
        ini::writeValue(configFilePath(), "canshu", "zdkl", zdkl.toStdString());
    }
    run.load();
    // The box is set against the expected state before the check finishes, so a pass shows the
    // check set it, not the default.
    run.autoClone()->setChecked(!checked);
    QVERIFY(run.finishCheck());
    QCOMPARE(run.autoClone()->isChecked(), checked);
}

void StartupTest::withoutConfigIniTheCheckCreatesIt()
{
    Run run({"130|1|a|b|c|d|e|0"});
    // No Config.ini exists in the new folder before the check runs.
    QVERIFY(!QFile::exists(QDir(run.folder.path()).filePath(u("Config.ini"))));
    QVERIFY(run.start());
    QVERIFY(run.panel()->isEnabled());
    QCOMPARE(run.sourceId()->text(), QString());
    QCOMPARE(run.targetId()->text(), QString());
    QVERIFY(!run.autoClone()->isChecked());
    // The check creates Config.ini holding the record, while the three restored fields stay empty.
    QCOMPARE(run.config("peizhi", "caishu"), Text("130|1|a|b|c|d|e|0"));
}

void StartupTest::hugeNoticeIsCachedOnlyAsFarAsAReadGoes()
{
    // A record of over 4 MiB, far longer than an ini read returns.
    const std::string record = "130|1|a|b|c|d|e|0|" + std::string(4 * 1024 * 1024, 'x');
    Run run({record});
    QVERIFY(run.start());
    QVERIFY(run.panel()->isEnabled());
    // Only the first ini::ValueLimit bytes are cached: exactly what a later read gives back.
    QCOMPARE(run.config("peizhi", "caishu"), record.substr(0, ini::ValueLimit));
    // Every later settings write copies the file: it holds no more than a read gives back.
    QVERIFY(QFileInfo(QDir(run.folder.path()).filePath(u("Config.ini"))).size() <
            static_cast<qint64>(ini::ValueLimit + 100));
}

int main(int argc, char *argv[])
{
    // Qt requires this attribute to be set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The tests load and hide windows without ending the event loop, so closing the last window
    // must not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::initialiseFramework();
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_qtest.moc"
