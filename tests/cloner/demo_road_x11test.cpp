// The newcomer's road through the real program on an X display, against the demo scenario
// that scripts/run.sh plays: start (the help tab showing the stand-in's page), log in through the
// login window's page, collect the source magazine, import the demo comments, clone until every row
// says "克隆成功" (the one row whose first share the demo's service refuses says "克隆失败" first
// and is cloned by a later pass), stop, save the list and open it again. The stand-in's record of
// creates must match the rows.
//
// The units are found by their accessible names, as desktop automation finds them.
// With TESSARINE_ROAD_SHOTS set to a folder, the main window is also photographed at each
// step (scripts/screenshots.sh does this for the README); TESSARINE_ROAD_PORT sets the
// stand-in's port, which the pictures show in the item addresses.
#include "cloner/cloning.h"
#include "cloner/item_list.h"
#include "cloner/item_list_format.h"
#include "cloner/login_check.h"
#include "cloner/login_window.h"
#include "cloner/main_window.h"
#include "cloner/program_start.h"
#include "cloner/settings.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/framework_ui.h"
#include "platform/qt_translation.h"
#include "platform/tray_shell.h"
#include "testing/support/box_answerer.h"
#include "testing/support/browser_driver.h"
#include "testing/support/demo_environment.h"
#include "testing/support/engine_watchdog.h"
#include "testing/support/file_choice.h"
#include "testing/support/standin.h"
#include "testing/support/units.h"
#include "testing/support/window_driver.h"
#include "testing/support/x11_display.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace std::chrono_literals;
using namespace tess::literals;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray sourceFile(const char *path)
{
    QFile file(QStringLiteral(TESSARINE_SOURCE_DIR "/") + QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The demo's comment lines (GBK, CR LF), as the program holds them.
std::set<std::string> demoComments()
{
    std::set<std::string> lines;
    for (const QByteArray &line : sourceFile("testing/demo_comments.txt").split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        if (!trimmed.isEmpty()) {
            lines.insert(trimmed.toStdString());
        }
    }
    return lines;
}

// The goods id the stand-in gives an item address: its last run of digits.
QString goodsOf(const tess::Text &url)
{
    return tess::toQString(url).section(QLatin1Char('='), -1);
}

} // namespace

class DemoRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theWholeRoad();

private:
    void startProgram();
    void logIn();
    void collect();
    void importComments();
    void cloneEveryRow();
    void saveAndOpenTheList();
    void expectCreatesMatchTheRows();

    tess::MainWindow &window() const { return *m_globals->mainWindow; }
    Ui::MainWindow &units() const { return window().units(); }
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The unit of the main window that a screen reader announces as `name`.
    template <typename T> T *named(const char *name) const
    {
        auto *unit = qobject_cast<T *>(
            tess::testing::findByAccessibleName(&window(), QString::fromUtf8(name)));
        if (unit == nullptr) {
            qFatal("no single unit named %s", name);
        }
        return unit;
    }
    // Types `text` into the edit box in place of what it held, as the member would.
    static void type(QLineEdit *box, const QString &text)
    {
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    void shoot(const QString &name, QWidget *widget = nullptr);
    bool pressFromComments(int tabs, QAbstractButton *button);

    std::unique_ptr<tess::testing::StandIn> m_standIn;
    QTemporaryDir m_folder;
    tess::Settings m_settings;
    std::unique_ptr<tess::tray::TrayShellQt> m_trayShell;
    std::unique_ptr<tess::ProgramGlobals> m_globals;
    QString m_shots;
    // The item whose first share the demo's service refuses.
    QString m_retriedGoods;
    tess::testing::EngineWatchdog m_watchdog{300s};
};

void DemoRoadTest::initTestCase()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs an X display (QT_QPA_PLATFORM=xcb)");
    }
    m_watchdog.arm("the demo road");
    m_shots = qEnvironmentVariable("TESSARINE_ROAD_SHOTS");
    QVERIFY(m_folder.isValid());
    const QByteArray scenario = sourceFile("testing/demo_scenario.json");
    QVERIFY(!scenario.isEmpty());
    // Port 0 (unset): a free one.
    m_standIn = std::make_unique<tess::testing::StandIn>(
        scenario.toStdString(), qEnvironmentVariableIntValue("TESSARINE_ROAD_PORT"));
    const QJsonArray refusedOnce = QJsonDocument::fromJson(scenario)
                                       .object()
                                       .value(u("service"))
                                       .toObject()
                                       .value(u("failFirstCreates"))
                                       .toArray();
    QCOMPARE(refusedOnce.size(), 1);
    m_retriedGoods = refusedOnce.first().toString();

    // The settings the demo script gives the program, read through the program's own path.
    QString error;
    const auto environment =
        tess::testing::demoEnvironment(TESSARINE_SOURCE_DIR, m_standIn->baseUrl(), &error);
    QVERIFY2(environment.has_value(), qPrintable(error));
    m_settings = tess::loadSettings([&](const char *name) -> std::optional<std::string> {
        const auto found = environment->find(name);
        return found == environment->end() ? std::nullopt : std::optional(found->second);
    });
    QCOMPARE(m_settings.ServiceBaseUrl, tess::Text(m_standIn->baseUrl()));
    // A first demo's start: no Config.ini, login or saved list from an earlier run.
    tess::ui::setProgramDirectory(m_folder.path());
    tess::cookies::CookieStore::instance()->setFilePath(
        m_folder.filePath(QStringLiteral("cookies.txt")).toStdString());
}

void DemoRoadTest::cleanupTestCase()
{
    tess::clock::setTimeScale(1);
    m_globals.reset();
    m_trayShell.reset();
    tess::ui::setProgramDirectory({});
    m_watchdog.disarm();
}

void DemoRoadTest::theWholeRoad()
{
    // Each step stops the road at its first failure: the next builds on it.
    for (const auto step :
         {&DemoRoadTest::startProgram, &DemoRoadTest::logIn, &DemoRoadTest::collect,
          &DemoRoadTest::importComments, &DemoRoadTest::cloneEveryRow,
          &DemoRoadTest::expectCreatesMatchTheRows, &DemoRoadTest::saveAndOpenTheList}) {
        (this->*step)();
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

void DemoRoadTest::startProgram()
{
    m_trayShell = std::make_unique<tess::tray::TrayShellQt>();
    // Ending the program ends the test's globals, not the test.
    m_globals = std::make_unique<tess::ProgramGlobals>(m_settings, *m_trayShell, [](int) {});
    tess::RunModuleInitialisers(*m_globals);
    QCOMPARE(tess::StartupLoadMainWindow(*m_globals), 0);
    QVERIFY(m_globals->mainWindow != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(&window()));
    // The demo's notice unlocks the panel and announces no update.
    QTRY_VERIFY_WITH_TIMEOUT(units().选择夹1->isEnabled(), 30000);
    QCOMPARE(units().选择夹1->currentIndex(), 0);
    shoot(QStringLiteral("01-started"));
    // The help tab shows the stand-in's page in the maker's place, not "not found".
    units().选择夹1->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(window().helpBrowser() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tess::testing::pageText(*window().helpBrowser())
                                 .value_or(QString())
                                 .contains(u("本页由本地演示服务提供")),
                             30000);
    shoot(QStringLiteral("01-help"));
    units().选择夹1->setCurrentIndex(0);
}

void DemoRoadTest::logIn()
{
    const auto driven = tess::testing::whileWindowUp<tess::LoginWindow>(
        [&] { click(named<QAbstractButton>("登录")); },
        [&](tess::LoginWindow &login) {
            tess::browser::BrowserView &page = login.browser();
            QVERIFY2(tess::testing::waitForElement(page, u("submit")),
                     "the login form did not appear");
            QVERIFY(
                tess::testing::runScript(page, u("document.getElementById('user').value = 'demo';"
                                                 "document.getElementById('password').value = "
                                                 "'tessarine'; true;"))
                    .has_value());
            shoot(QStringLiteral("02-login"), &login);
            QSignalSpy loads(&page, &tess::browser::BrowserView::loadFinished);
            QVERIFY(tess::testing::runScript(page,
                                             u("document.getElementById('submit').click(); true;"))
                        .has_value());
            QVERIFY(tess::testing::waitForLoad(loads).value_or(false));
            QVERIFY(tess::testing::pageText(page).value_or(QString()).contains(u("登录成功")));
        });
    QVERIFY2(driven.seen, "the click showed no login window");
    QVERIFY2(driven.exposed, "the login window never reached the screen");
    // The login made in the page is the program's own: the collection's check passes.
    QTRY_VERIFY_WITH_TIMEOUT(tess::IsMemberLoggedIn(m_settings), 10000);
}

void DemoRoadTest::collect()
{
    type(named<QLineEdit>("要采集的杂志ID"), u("100"));
    type(named<QLineEdit>("要克隆到这个杂志ID"), u("2024"));
    auto *autoClone = named<QAbstractButton>("采集完自动开始克隆");
    if (autoClone->isChecked()) {
        click(autoClone);
    }
    // The click returns once the collection has ended.
    click(named<QAbstractButton>("开始采集"));
    tess::ItemList &items = window().items();
    // Twenty shares, three of them without a title: seventeen rows numbered 1 to 17.
    QCOMPARE(items.rowCount(), 17);
    for (int row = 0; row < items.rowCount(); ++row) {
        QCOMPARE(items.cell(row, tess::ItemColumn::Number), tess::text::fromInteger(row + 1));
        QVERIFY(!items.cell(row, tess::ItemColumn::Title).empty());
        QVERIFY(items.cell(row, tess::ItemColumn::Status).empty());
    }
    QVERIFY(named<QPlainTextEdit>("数据动态")->toPlainText().contains(u("采集完成")));
    shoot(QStringLiteral("03-collected"));
}

void DemoRoadTest::importComments()
{
    const QString file = QStringLiteral(TESSARINE_SOURCE_DIR "/testing/demo_comments.txt");
    {
        const tess::testing::FileChoice choice(file);
        click(named<QAbstractButton>("批量导入评论"));
    }
    const QStringList shown =
        named<QPlainTextEdit>("评论")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), static_cast<int>(demoComments().size()));
    shoot(QStringLiteral("04-comments"));
}

void DemoRoadTest::cloneEveryRow()
{
    // The waits between clones pass quickly: fast enough for the shots to catch the list
    // half done, faster still without them.
    tess::clock::setTimeScale(m_shots.isEmpty() ? 0.002 : 0.02);
    tess::ItemList &items = window().items();
    const auto cloned = [&] {
        int done = 0;
        for (int row = 0; row < items.rowCount(); ++row) {
            done += items.cell(row, tess::ItemColumn::Status) == "克隆成功"_gbk ? 1 : 0;
        }
        return done;
    };
    // The statuses the retried item's row shows, in their order.
    int retriedRow = -1;
    for (int row = 0; row < items.rowCount(); ++row) {
        if (goodsOf(items.cell(row, tess::ItemColumn::Url)) == m_retriedGoods) {
            retriedRow = row;
        }
    }
    QVERIFY2(retriedRow >= 0, qPrintable(m_retriedGoods));
    std::vector<tess::Text> retriedStatuses;
    bool shotHalfway = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        const tess::Text status = items.cell(retriedRow, tess::ItemColumn::Status);
        if (!status.empty() && (retriedStatuses.empty() || retriedStatuses.back() != status)) {
            retriedStatuses.push_back(status);
        }
        if (!shotHalfway && cloned() >= 6) {
            shotHalfway = true;
            shoot(QStringLiteral("05-cloning"));
        }
    });
    watch.start();
    // The click returns once the first pass has started a clone for every row.
    click(named<QAbstractButton>("开始克隆"));
    QTRY_COMPARE_WITH_TIMEOUT(cloned(), items.rowCount(), 60000);
    watch.stop();
    click(named<QAbstractButton>("停止"));
    QTRY_COMPARE_WITH_TIMEOUT(tess::CloneThreadsRunning(), 0, 30000);
    tess::clock::setTimeScale(1);
    QCOMPARE(cloned(), 17);
    // The refused share showed in its row, and a later pass cloned it.
    const std::vector<tess::Text> failedThenCloned = {"克隆失败"_gbk, "克隆成功"_gbk};
    QCOMPARE(retriedStatuses, failedThenCloned);
    shoot(QStringLiteral("06-stopped"));
}

void DemoRoadTest::expectCreatesMatchTheRows()
{
    const std::set<std::string> comments = demoComments();
    // Seventeen shares the service took, and the one it refused before them.
    std::vector<QString> accepted;
    std::vector<QString> refused;
    for (const std::string &record : m_standIn->records("create")) {
        const QJsonObject create =
            QJsonDocument::fromJson(QByteArray::fromStdString(record)).object();
        QCOMPARE(create.value(u("groupId")).toString(), u("2024"));
        QCOMPARE(create.value(u("name")).toString(), u("我的夏日好物"));
        const QString comment = create.value(u("comment")).toString();
        QVERIFY2(comments.contains(tess::fromQString(comment)), qPrintable(comment));
        const QString goods = create.value(u("goodsId")).toString();
        if (create.value(u("created")).toBool()) {
            accepted.push_back(goods);
        } else {
            QVERIFY2(std::find(accepted.begin(), accepted.end(), goods) == accepted.end(),
                     qPrintable(goods));
            refused.push_back(goods);
        }
    }
    QCOMPARE(refused, std::vector<QString>{m_retriedGoods});
    QCOMPARE(accepted.size(), std::size_t(17));
    // One accepted create for each row's item, no item twice.
    const std::set<QString> created(accepted.begin(), accepted.end());
    QCOMPARE(created.size(), accepted.size());
    std::set<QString> rows;
    for (int row = 0; row < window().items().rowCount(); ++row) {
        rows.insert(goodsOf(window().items().cell(row, tess::ItemColumn::Url)));
    }
    QCOMPARE(created, rows);
}

void DemoRoadTest::saveAndOpenTheList()
{
    tess::ItemList &items = window().items();
    std::vector<tess::ItemRow> before;
    for (int row = 0; row < items.rowCount(); ++row) {
        before.push_back(items.row(row));
    }
    // Saving appends to the day's file: start from none.
    const QDir data(
        QString::fromStdString(tess::ItemListFolder(tess::ui::programDirectoryPath()).string()));
    const QString pattern = u("*（宝贝分类：100宝贝数量：17）.txt");
    for (const QString &old : data.entryList({pattern}, QDir::Files)) {
        QVERIFY(QFile::remove(data.filePath(old)));
    }
    {
        tess::testing::BoxAnswerer saved(
            [&](QWidget &box) {
                shoot(QStringLiteral("07-saved"), &box);
                auto &message = static_cast<QMessageBox &>(box);
                QVERIFY2(message.text().startsWith(u("保存成功")), qPrintable(message.text()));
                message.accept();
            },
            QMessageBox::staticMetaObject);
        QVERIFY(pressFromComments(2, named<QAbstractButton>("保存")));
    }
    const QStringList files = data.entryList({pattern}, QDir::Files);
    QCOMPARE(files.size(), 1);

    {
        // Opening empties the list first: the file's rows take the place of the cloned ones.
        const tess::testing::FileChoice choice(data.filePath(files.front()));
        QVERIFY(pressFromComments(3, named<QAbstractButton>("打开")));
    }
    QCOMPARE(items.rowCount(), static_cast<int>(before.size()));
    for (int row = 0; row < items.rowCount(); ++row) {
        const tess::ItemRow opened = items.row(row);
        const tess::ItemRow &saved = before.at(static_cast<std::size_t>(row));
        QCOMPARE(opened.Number, saved.Number);
        QCOMPARE(opened.Url, saved.Url);
        QCOMPARE(opened.Title, saved.Title);
        // The file keeps no status: a list opened again is cloned afresh.
        QVERIFY(opened.Status.empty());
    }
    shoot(QStringLiteral("08-opened"));
}

// The list's buttons sit past the window's edge: the member reaches them with the keys
// the README gives, a click into 评论 and then Tab (twice for 保存, three times for
// 打开), and presses them with Space.
bool DemoRoadTest::pressFromComments(int tabs, QAbstractButton *button)
{
    window().activateWindow();
    if (!QTest::qWaitForWindowActive(&window())) {
        return false;
    }
    auto *comments = named<QPlainTextEdit>("评论");
    QTest::mouseClick(comments->viewport(), Qt::LeftButton);
    if (!comments->hasFocus()) {
        return false;
    }
    for (int presses = 0; presses < tabs; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (!button->hasFocus()) {
        return false;
    }
    QTest::keyClick(button, Qt::Key_Space);
    return true;
}

void DemoRoadTest::shoot(const QString &name, QWidget *widget)
{
    if (m_shots.isEmpty()) {
        return;
    }
    QWidget *target = widget != nullptr ? widget->window() : &window();
    QTest::qWait(150); // let the last change reach the screen
    const QPixmap shot = target->screen()->grabWindow(target->winId());
    QVERIFY2(QDir().mkpath(m_shots), qPrintable(m_shots));
    const QString path = QDir(m_shots).filePath(name + QStringLiteral(".png"));
    QVERIFY2(shot.save(path, "PNG"), qPrintable(path));
}

int main(int argc, char *argv[])
{
    if (const int skipped = tess::testing::skipWithoutDisplay(argc, argv)) {
        return skipped;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's own start.
    tess::ui::initialiseFramework();
    tess::ui::installQtTranslation();
    DemoRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "demo_road_x11test.moc"
