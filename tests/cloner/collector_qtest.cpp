// Labels: threaded
// Collecting a magazine against the stand-in service over real HTTP: the paging and its
// end marker, the resolution of every share to a titled item, stop requests during both,
// the busy and login refusals, and answers that are odd, huge or not UTF-8.
#include "cloner/cloning.h"
#include "cloner/groups.h"
#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/framework_ui.h"
#include "testing/support/closed_port.h"
#include "testing/support/closing_listener.h"
#include "testing/support/standin.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

using namespace tess;
using namespace tess::literals;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const char *const LoginCookieName = "MEILISHUO_GLOBAL_KEY";
const char *const LoginCookieValue = "tessarine-member";

// A magazine "100" of `count` shares "s1".."sN", one share a frame; `extraKeys` go into
// the section beside it.
std::string oneShareAFrame(int count, const std::string &extraKeys = {})
{
    std::string frames;
    for (int i = 1; i <= count; ++i)
        frames += (i == 1 ? "" : ",") + std::string("[\"s") + std::to_string(i) + "\"]";
    return R"({"collect": {"generate": true, )" + extraKeys +
           R"("magazines": {"100": {"frames": [)" + frames + "]}}}}";
}

// Magazine "100" of two shares "501", "502" and magazine "200" of `count` shares "5001"
// on, fifteen a frame, each share page answered 10 ms late; the member's magazine is "77".
std::string smallAndLargeMagazine(int count)
{
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += i % 15 == 0 ? (i == 0 ? "[" : "],[") : ",";
        frames += '"' + std::to_string(5001 + i) + '"';
    }
    return R"({"service": {"magazines": [{"id": "77", "name": "我的杂志"}]},
        "collect": {"generate": true, "shareDelayMs": 10, "magazines": {
            "100": {"frames": [["501", "502"]]}, "200": {"frames": [)" +
           frames + "]]}}}}";
}

// Sets the clock's scale for one test and puts real time back.
class ScaleForTest
{
public:
    explicit ScaleForTest(double scale) { clock::setTimeScale(scale); }
    ~ScaleForTest() { clock::setTimeScale(1); }
    ScaleForTest(const ScaleForTest &) = delete;
    ScaleForTest &operator=(const ScaleForTest &) = delete;
};

} // namespace

class CollectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void endMarkerInTheFirstFrameEndsAtOnce();
    void endMarkerInFrame3OfPage2();
    void sharesWithoutATitleAddNoRowAndTheNumberingHasNoGaps();
    void theLogIsNotEmptiedBetweenCollections();
    void anEmptySourceIdAsksThePagesWithAnEmptyGroupId();
    void stopDuringThePagingEndsAfterTheEighthFrame();
    void stopDuringTheResolutionFinishesTheShareInProgress();
    void autoCloneRunsItsFirstPassBeforeTheEndTexts();
    void notLoggedInShowsTheMessageAndChangesNothing();
    void busyRefusesWithTheHint();
    void aCollectionStartedAgainAfterAStopReplacesTheFirst();
    void aMonitorPassInsideTheCollectionLeavesItToFinish();
    void aCollectionInsideAPassWaitLeavesThePassToGoOn();
    void pagesThatGetNoAnswerEndTheRunWithAWord_data();
    void pagesThatGetNoAnswerEndTheRunWithAWord();
    void oddAnswers_data();
    void oddAnswers();

private:
    void logIn();
    void collect(const std::string &sourceId = "100");
    QList<QPair<int, int>> requestedFrames() const;
    QString log() const { return m_window->units().编辑框_采集动态->toPlainText(); }
    Text passStatus() const { return m_window->statusParts().text(1); }
    std::set<std::string> createdGoods() const;
    void waitForClones();

    std::unique_ptr<testing::StandIn> m_standIn;
    QTemporaryDir m_folder;
    Settings m_settings;
    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
};

void CollectorTest::initTestCase()
{
    m_standIn = std::make_unique<testing::StandIn>();
    QVERIFY(m_folder.isValid());
    cookies::CookieStore::instance()->setFilePath(
        std::filesystem::path(m_folder.path().toStdString()) / "cookies.txt");
    m_settings = defaultSettings();
    m_settings.ServiceBaseUrl = m_standIn->baseUrl();
    m_settings.ServiceRootUrl = m_standIn->baseUrl() + "/";
    m_settings.MarketplaceItemUrl = "http://item.example.com/";
    m_settings.MarketplaceMobileItemUrl = m_standIn->baseUrl() + "/";
}

void CollectorTest::init()
{
    m_standIn->reset();
    cookies::CookieStore::instance()->clear();
    logIn();
    m_state = {};
    m_window = std::make_unique<MainWindow>(m_state, m_settings);
    m_window->units().编辑框_原杂志ID->setText(u(" 100 "));
    m_window->units().编辑框_杂志ID->setText(u("\u3000"
                                               "77 "));
}

void CollectorTest::cleanup()
{
    m_window.reset();
}

void CollectorTest::logIn()
{
    cookies::Cookie login;
    login.domain = "127.0.0.1";
    login.name = LoginCookieName;
    login.value = LoginCookieValue;
    QVERIFY(cookies::CookieStore::instance()->set(login));
}

void CollectorTest::collect(const std::string &scenario)
{
    m_standIn->setScenario(scenario);
    m_window->groups().collector.OnCollectButtonClick();
}

QList<QPair<int, int>> CollectorTest::requestedFrames() const
{
    QList<QPair<int, int>> frames;
    for (const std::string &line : m_standIn->records("frame")) {
        const QJsonObject record =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        frames.append({record.value(u("page")).toInt(), record.value(u("frame")).toInt()});
    }
    return frames;
}

std::set<std::string> CollectorTest::createdGoods() const
{
    std::set<std::string> goods;
    for (const std::string &line : m_standIn->records("create")) {
        goods.insert(QJsonDocument::fromJson(QByteArray::fromStdString(line))
                         .object()
                         .value(u("goodsId"))
                         .toString()
                         .toStdString());
    }
    return goods;
}

void CollectorTest::waitForClones()
{
    m_window->mainUnits().cloneMonitorTimer.setInterval(0);
    QTRY_COMPARE_WITH_TIMEOUT(CloneThreadsRunning(), 0, 20000);
}

void CollectorTest::endMarkerInTheFirstFrameEndsAtOnce()
{
    m_window->units().选择框_自动克隆->setChecked(true);
    collect(R"({"collect": {"magazines": {"100": {"frames": []}}}})");

    QCOMPARE(requestedFrames(), (QList<QPair<int, int>>{{0, 0}}));
    QCOMPARE(m_window->items().rowCount(), 0);
    QCOMPARE(log(), u("采集完成！\r\n正在加载宝贝数据，请等待...\r\n"
                      "宝贝已全部加载完成！\r\n可以开始克隆了哦~\r\n")
                        .replace(u("\r\n"), u("\n")));
    QCOMPARE(m_window->statusParts().text(1),
             " 宝贝已全部加载完成！可以开始克隆了哦~ -> "_gbk + m_settings.MakerAdvertText);
    QVERIFY(m_state.TaskState == RunState::Idle);
    QVERIFY(m_state.CollectedShareIds.empty());
    // Both ids trimmed, the full-width space included; neither is encoded.
    QCOMPARE(m_state.TargetMagazineId, Text("77"));
    const auto records = m_standIn->records("frame");
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(records.at(0)))
                 .object()
                 .value(u("groupId"))
                 .toString(),
             u("100"));
}

void CollectorTest::endMarkerInFrame3OfPage2()
{
    collect(oneShareAFrame(19));

    QList<QPair<int, int>> expected;
    for (int page = 0; page <= 2; ++page)
        for (int frame = 0; frame < (page < 2 ? 8 : 4); ++frame)
            expected.append({page, frame});
    QCOMPARE(requestedFrames(), expected);
    // Every magazine page carries a fresh millisecond timestamp.
    const auto records = m_standIn->records("frame");
    const QString stamp = QJsonDocument::fromJson(QByteArray::fromStdString(records.at(0)))
                              .object()
                              .value(u("timestamp"))
                              .toString();
    QVERIFY(stamp.size() >= 13);
    QCOMPARE(m_window->items().rowCount(), 19);
    QVERIFY(m_window->items().row(0) ==
            (ItemRow{"1", "http://item.example.com/item.htm?id=s1", "宝贝s1"_gbk, ""}));
    QVERIFY(m_window->items().row(18) ==
            (ItemRow{"19", "http://item.example.com/item.htm?id=s19", "宝贝s19"_gbk, ""}));
    QCOMPARE(m_state.CollectedShareIds.size(), std::size_t(19));
    // Each share's progress text replaced the one before it whole: nothing of the earlier
    // counts is left.
    QCOMPARE(log(), u("采集完成！\n正在加载宝贝数据，请等待...\n加载进度: 19/19\n\n"
                      "提示: 软件只加载淘宝网宝贝数据，其他网站数据不加载!\n"
                      "宝贝已全部加载完成！\n可以开始克隆了哦~\n"));
}

void CollectorTest::sharesWithoutATitleAddNoRowAndTheNumberingHasNoGaps()
{
    collect(R"({"collect": {
        "magazines": {"100": {"frames": [["a", "b"], ["a"], ["c", "d", "e"]]}},
        "shares": {"a": {"item": "11", "title": "连衣裙"}, "b": {"item": "12", "title": null},
                   "c": {"item": "13", "title": "x", "outLink": false},
                   "d": {"item": null, "title": "y"}, "e": {"item": "15", "title": "凉鞋|新款"}}}})");

    QCOMPARE(m_window->items().rowCount(), 3);
    QVERIFY(m_window->items().row(0) ==
            (ItemRow{"1", "http://item.example.com/item.htm?id=11", "连衣裙"_gbk, ""}));
    // The same share twice is resolved twice.
    QVERIFY(m_window->items().row(1) ==
            (ItemRow{"2", "http://item.example.com/item.htm?id=11", "连衣裙"_gbk, ""}));
    QVERIFY(m_window->items().row(2) ==
            (ItemRow{"3", "http://item.example.com/item.htm?id=15", "凉鞋|新款"_gbk, ""}));
    QVERIFY(log().contains(u("加载进度: 6/6\n")));
    QCOMPARE(m_state.CollectedShareIds, (TextArray{"a", "b", "a", "c", "d", "e"}));
}

void CollectorTest::theLogIsNotEmptiedBetweenCollections()
{
    m_window->units().编辑框_采集动态->setPlainText(u("earlier\n"));
    collect(R"({"collect": {"magazines": {"100": {"frames": [["p", "q"]], "endless": false}}}})");
    QVERIFY(log().startsWith(u("采集完成！")));

    // The paging appends each id on a line of its own below what the log held.
    m_window->units().编辑框_采集动态->setPlainText(u("earlier\n"));
    m_standIn->setScenario(R"({"collect": {"magazines": {"100": {"frames": [["p", "q"]]}}}})");
    QTimer peek;
    QString seenDuringPaging;
    connect(&peek, &QTimer::timeout, this, [&] {
        if (seenDuringPaging.isEmpty() && log().contains(u("q\n")))
            seenDuringPaging = log();
    });
    peek.start(0);
    m_window->groups().collector.OnCollectButtonClick();
    peek.stop();
    QCOMPARE(seenDuringPaging, u("earlier\np\nq\n"));
}

void CollectorTest::anEmptySourceIdAsksThePagesWithAnEmptyGroupId()
{
    // Blanks only: trimmed, the id is empty, and the collection is not refused for it.
    m_window->units().编辑框_原杂志ID->setText(u(" \u3000 "));
    m_standIn->setScenario(
        R"({"collect": {"generate": true, "magazines": {"": {"frames": [["s1"]]}}}})");
    // The button as the user meets it: on the panel that the start-up unlocks.
    m_window->units().选择夹1->setEnabled(true);
    m_window->units().按钮_采集宝贝->click();

    QCOMPARE(requestedFrames(), (QList<QPair<int, int>>{{0, 0}, {0, 1}}));
    const std::string pagePath = "/aj/getGoods/magazinePoster";
    QStringList pageQueries;
    for (const testing::RecordedRequest &request : m_standIn->requests()) {
        if (request.target.starts_with(pagePath + "?")) {
            const std::string query = request.target.substr(pagePath.size() + 1);
            // The timestamp changes from request to request.
            pageQueries << QString::fromStdString(query.substr(0, query.rfind("&_=") + 3));
            QVERIFY(query.size() > query.rfind("&_=") + 3);
        }
    }
    QCOMPARE(pageQueries, (QStringList{u("frame=0&page=0&view=1&group_id=&_="),
                                       u("frame=1&page=0&view=1&group_id=&_=")}));
    QCOMPARE(m_window->items().rowCount(), 1);
    QVERIFY(m_window->items().row(0) ==
            (ItemRow{"1", "http://item.example.com/item.htm?id=s1", "宝贝s1"_gbk, ""}));
    QCOMPARE(m_state.TargetMagazineId, Text("77"));
    QVERIFY(log().endsWith(u("宝贝已全部加载完成！\n可以开始克隆了哦~\n")));
    QVERIFY(m_state.TaskState == RunState::Idle);
}

void CollectorTest::stopDuringThePagingEndsAfterTheEighthFrame()
{
    m_standIn->setScenario(R"({"collect": {"magazines": {"100": {
        "frames": [["s1"], ["s2"]], "endless": true, "delayMs": 60}}}})");
    // Stop arrives while frame 1 or 2 of page 0 is on its way.
    QTimer::singleShot(100, this, [this] { m_state.TaskState = RunState::StopRequested; });
    m_window->groups().collector.OnCollectButtonClick();

    QCOMPARE(requestedFrames().size(), 8);
    QCOMPARE(requestedFrames().last(), (QPair<int, int>{0, 7}));
    QVERIFY(m_state.TaskState == RunState::StopRequested);
    QVERIFY(!log().contains(u("采集完成！")));
    QCOMPARE(m_window->items().rowCount(), 0);
    QCOMPARE(m_window->statusParts().text(1), Text());
}

void CollectorTest::stopDuringTheResolutionFinishesTheShareInProgress()
{
    m_standIn->setScenario(oneShareAFrame(10, R"("shareDelayMs": 20, )"));
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (log().contains(u("加载进度: 3/10")))
            m_state.TaskState = RunState::StopRequested;
    });
    watch.start(0);
    m_window->units().选择框_自动克隆->setChecked(true);
    m_window->groups().collector.OnCollectButtonClick();
    watch.stop();

    QCOMPARE(m_window->items().rowCount(), 4);
    // The log keeps the progress text of the share in progress, and nothing else.
    QCOMPARE(log(), u("采集完成！\n正在加载宝贝数据，请等待...\n加载进度: 4/10\n\n"
                      "提示: 软件只加载淘宝网宝贝数据，其他网站数据不加载!\n"));
    QVERIFY(m_state.TaskState == RunState::StopRequested);
    QVERIFY(!log().contains(u("宝贝已全部加载完成")));
    QCOMPARE(m_window->statusParts().text(1), Text());
}

void CollectorTest::autoCloneRunsItsFirstPassBeforeTheEndTexts()
{
    // Twenty program seconds between clones take 20 ms.
    clock::setTimeScale(0.001);
    m_window->units().选择框_自动克隆->setChecked(true);
    m_standIn->setScenario(R"({"service": {"magazines": [{"id": "77", "name": "我的杂志"}]},
        "collect": {"generate": true, "magazines": {"100": {"frames": [["501", "502"]]}}}})");
    QTimer peek;
    Text statusAfterClonePass;
    connect(&peek, &QTimer::timeout, this, [&] {
        const Text status = m_window->statusParts().text(1);
        if (!status.empty() && text::find(status, "宝贝已全部加载完成"_gbk) < 0)
            statusAfterClonePass = status;
    });
    peek.start(0);
    m_window->groups().collector.OnCollectButtonClick();
    peek.stop();
    const Text statusAtEnd = m_window->statusParts().text(1);
    const QString logAtEnd = log();
    // No monitor pass may retry a row whose clone has not written its status yet.
    m_window->groups().cloning.OnStopButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(CloneThreadsRunning(), 0, 20000);
    clock::setTimeScale(1);

    // The first pass ran nested: both rows were re-shared into magazine 77.
    QCOMPARE(m_standIn->records("create").size(), std::size_t(2));
    QCOMPARE(m_window->items().cell(0, ItemColumn::Status), "克隆成功"_gbk);
    QCOMPARE(m_window->items().cell(1, ItemColumn::Status), "克隆成功"_gbk);
    // Its status text came first; the collection's end texts replace it afterwards.
    QVERIFY(!statusAfterClonePass.empty());
    QCOMPARE(statusAtEnd,
             " 宝贝已全部加载完成！可以开始克隆了哦~ -> "_gbk + m_settings.MakerAdvertText);
    QVERIFY(logAtEnd.endsWith(u("宝贝已全部加载完成！\n可以开始克隆了哦~\n")));
}

void CollectorTest::aCollectionStartedAgainAfterAStopReplacesTheFirst()
{
    m_standIn->setScenario(oneShareAFrame(10, R"("shareDelayMs": 20, )"));
    // Stop, then 开始采集 again while the first collection resolves its shares: the newer
    // collection fills the list, and the older one must not go on over its share list.
    QTimer restarter;
    bool restarted = false;
    connect(&restarter, &QTimer::timeout, this, [&] {
        if (!restarted && log().contains(u("加载进度: 3/10"))) {
            restarted = true;
            m_state.TaskState = RunState::StopRequested;
            m_window->groups().collector.OnCollectButtonClick();
        }
    });
    restarter.start(0);
    m_window->groups().collector.OnCollectButtonClick();
    restarter.stop();

    QVERIFY(restarted);
    QCOMPARE(m_window->items().rowCount(), 10);
    for (int row = 0; row < 10; ++row) {
        QCOMPARE(m_window->items().cell(row, ItemColumn::Number), text::fromInteger(row + 1));
        QCOMPARE(m_window->items().cell(row, ItemColumn::Url),
                 "http://item.example.com/item.htm?id=s" + text::fromInteger(row + 1));
    }
    QVERIFY(m_state.TaskState == RunState::Idle);
    QVERIFY(log().endsWith(u("宝贝已全部加载完成！\n可以开始克隆了哦~\n")));
}

void CollectorTest::aMonitorPassInsideTheCollectionLeavesItToFinish()
{
    // A program minute takes 300 ms, a clone interval of 15 s 75 ms: the monitor's minute
    // runs out while the large magazine's shares are being resolved.
    const ScaleForTest scale(0.005);
    constexpr int LargeCount = 120;
    m_standIn->setScenario(smallAndLargeMagazine(LargeCount));
    m_window->units().编辑框_分享间隔->setText(u("15"));
    m_window->units().编辑框_分享间隔右->setText(u("16"));
    m_window->units().选择框_自动克隆->setChecked(true);
    m_window->groups().collector.OnCollectButtonClick();
    QCOMPARE(m_window->items().rowCount(), 2);
    QCOMPARE(m_window->mainUnits().cloneMonitorTimer.interval(), 60000);

    m_window->units().选择框_自动克隆->setChecked(false);
    m_window->units().编辑框_原杂志ID->setText(u("200"));
    // Watches the monitor pass that runs nested in the collection; once it has ended, the
    // monitor is left stopped so that one pass is all this test waits for.
    QString logWhenThePassBegan;
    bool passEnded = false;
    QTimer peek;
    connect(&peek, &QTimer::timeout, this, [&] {
        const Text status = passStatus();
        if (logWhenThePassBegan.isEmpty() && status.starts_with(" 正在克隆第"_gbk))
            logWhenThePassBegan = log();
        if (!passEnded && !logWhenThePassBegan.isEmpty() &&
            status.starts_with(" 正在等待时间！"_gbk)) {
            passEnded = true;
            m_window->mainUnits().cloneMonitorTimer.setInterval(0);
        }
    });
    peek.start(0);
    m_window->groups().collector.OnCollectButtonClick();
    peek.stop();
    const std::set<std::string> clonedBeforeTheEnd = createdGoods();
    waitForClones();

    // The monitor pass ran while the shares were being resolved, and cloned some of them.
    QVERIFY(passEnded);
    QVERIFY2(logWhenThePassBegan.contains(u("加载进度: ")), qPrintable(logWhenThePassBegan));
    QVERIFY(clonedBeforeTheEnd.contains("5001"));
    // The collection went on to its end: every share a row, and its end texts.
    QCOMPARE(m_window->items().rowCount(), LargeCount);
    for (int row = 0; row < LargeCount; ++row) {
        QCOMPARE(m_window->items().cell(row, ItemColumn::Number), text::fromInteger(row + 1));
        QCOMPARE(m_window->items().cell(row, ItemColumn::Url),
                 "http://item.example.com/item.htm?id=" + text::fromInteger(5001 + row));
    }
    QVERIFY(log().contains(u("加载进度: 120/120\n")));
    QVERIFY(log().endsWith(u("宝贝已全部加载完成！\n可以开始克隆了哦~\n")));
    QCOMPARE(passStatus(),
             " 宝贝已全部加载完成！可以开始克隆了哦~ -> "_gbk + m_settings.MakerAdvertText);
    QVERIFY(m_state.TaskState == RunState::Idle);
}

void CollectorTest::aCollectionInsideAPassWaitLeavesThePassToGoOn()
{
    const ScaleForTest scale(0.005);
    m_standIn->setScenario(smallAndLargeMagazine(5));
    for (int number = 1; number <= 3; ++number) {
        m_window->items().appendRow(
            {text::fromInteger(number),
             "http://item.example.com/item.htm?id=" + text::fromInteger(1000 + number), "旧"_gbk,
             ""});
    }
    m_window->units().编辑框_分享间隔->setText(u("15"));
    m_window->units().编辑框_分享间隔右->setText(u("16"));
    m_window->units().编辑框_原杂志ID->setText(u("200"));
    // Stop and 开始采集 while the first pass waits after its first row: the collection runs
    // whole inside that wait and clears the stop, so the pass then goes on with its rows.
    bool collected = false;
    QTimer nested;
    connect(&nested, &QTimer::timeout, this, [&] {
        if (!collected && m_state.TaskState == RunState::Busy &&
            passStatus().starts_with(" 正在克隆第1宝贝"_gbk)) {
            collected = true;
            m_window->groups().cloning.OnStopButtonClick();
            m_window->groups().collector.OnCollectButtonClick();
        }
    });
    nested.start(0);
    m_window->groups().cloning.OnCloneButtonClick();
    nested.stop();
    const int monitorInterval = m_window->mainUnits().cloneMonitorTimer.interval();
    waitForClones();

    QVERIFY(collected);
    QCOMPARE(m_window->items().rowCount(), 5);
    QVERIFY(log().endsWith(u("宝贝已全部加载完成！\n可以开始克隆了哦~\n")));
    // The pass read three rows at its start: rows 2 and 3 now hold the collection's items.
    QCOMPARE(createdGoods(), (std::set<std::string>{"1001", "5002", "5003"}));
    QCOMPARE(passStatus(), " 正在等待时间！稍后继续克隆哦 -> "_gbk + m_settings.MakerAdvertText);
    QCOMPARE(monitorInterval, 60000);
    QVERIFY(m_state.TaskState == RunState::Idle);
}

void CollectorTest::pagesThatGetNoAnswerEndTheRunWithAWord_data()
{
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QString>("pages"); // who is asked for the magazine's pages
    QTest::newRow("a blank inside the id") << u("abc 1x") << u("stand-in");
    QTest::newRow("no service behind the address") << u("100") << u("closed port");
    QTest::newRow("a service that closes without a word") << u("100") << u("closing listener");
}

void CollectorTest::pagesThatGetNoAnswerEndTheRunWithAWord()
{
    QFETCH(QString, sourceId);
    QFETCH(QString, pages);
    m_window->units().选择框_自动克隆->setChecked(true);
    m_window->units().编辑框_原杂志ID->setText(sourceId);
    std::optional<testing::ClosingListener> listener;
    if (pages != u("stand-in")) {
        // The login check still reaches the service; the magazine's pages go elsewhere.
        int port = testing::closedPort();
        if (pages == u("closing listener")) {
            listener.emplace();
            port = listener->port();
        }
        m_settings.ServiceBaseUrl = "http://127.0.0.1:" + std::to_string(port);
        m_window = std::make_unique<MainWindow>(m_state, m_settings);
        m_window->units().编辑框_原杂志ID->setText(sourceId);
    }
    m_standIn->setScenario(oneShareAFrame(3));
    // Never hangs the test: a run that pages on for ever is stopped, and fails below.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this,
            [this] { m_state.TaskState = RunState::StopRequested; });
    guard.start(20000);
    m_window->groups().collector.OnCollectButtonClick();
    guard.stop();
    m_settings.ServiceBaseUrl = m_standIn->baseUrl();

    QVERIFY(m_state.TaskState == RunState::Idle);
    QVERIFY(m_standIn->records("frame").empty());
    if (listener) {
        // Three page requests in a row without an answer, and not one more.
        QCOMPARE(listener->accepted(), 3);
    }
    QCOMPARE(m_window->items().rowCount(), 0);
    QVERIFY(log().endsWith(u("服务器没有应答，采集已停止！\n请检查杂志ID和网络后重新采集。\n")));
    QCOMPARE(m_window->statusParts().text(1),
             " 服务器没有应答，采集已停止！请检查杂志ID和网络后重新采集"_gbk);
    // The auto-clone starts only after a collection that ran to its end.
    QVERIFY(m_standIn->records("create").empty());
}

void CollectorTest::notLoggedInShowsTheMessageAndChangesNothing()
{
    cookies::CookieStore::instance()->clear();
    m_window->items().appendRow({"1", "http://item.example.com/item.htm?id=9", "旧"_gbk, ""});
    m_state.TargetMagazineId = "5";
    QString seenText;
    QString seenTitle;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seenText = box->text();
            seenTitle = box->windowTitle();
            box->accept();
        }
    });
    answer.start(10);
    collect(oneShareAFrame(3));
    answer.stop();

    QCOMPARE(seenText, u("请先登录美丽说！"));
    QCOMPARE(seenTitle, u("提示"));
    QCOMPARE(m_window->items().rowCount(), 1);
    QCOMPARE(m_state.TargetMagazineId, Text("5"));
    QVERIFY(requestedFrames().isEmpty());
    QVERIFY(m_state.TaskState == RunState::Idle);
    QCOMPARE(log(), QString());
}

void CollectorTest::busyRefusesWithTheHint()
{
    m_state.TaskState = RunState::Busy;
    collect(oneShareAFrame(3));
    QCOMPARE(m_window->hint().text(), "亲爱的！现在正在采集或克隆哦，不能再点了！！"_gbk);
    QVERIFY(m_standIn->requests().empty());

    // A stop request left behind does not refuse; the run clears it.
    m_state.TaskState = RunState::StopRequested;
    collect(oneShareAFrame(2));
    QCOMPARE(m_window->items().rowCount(), 2);
    QVERIFY(m_state.TaskState == RunState::Idle);
}

void CollectorTest::oddAnswers_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("titles");

    const auto magazine = [](const char *body) {
        return u(R"({"collect": {"generate": true, "magazines": {"100": )") + u(body) + u("}}}");
    };
    QTest::newRow("megabytes of filler and bytes that are not UTF-8")
        << magazine(
               R"({"frames": [["m1", "m2"], ["m3"]], "padBytes": 3000000, "invalidUtf8": true})")
        << QStringList{u("宝贝m1"), u("宝贝m2"), u("宝贝m3")};
    QTest::newRow("end marker after share ids in the same answer")
        << magazine(R"({"frames": [["e1"]], "bodies": {"1":
               "{\"twitter_id\":\"lost\",\"twitter_author_uid\":\"1\"} {\"tInfo\":[],\"totalNum\":0}"}})")
        << QStringList{u("宝贝e1")};
    QTest::newRow("markers cut short, empty and garbage frames")
        << magazine(R"({"frames": [["g1"]], "bodies": {"1": "{\"twitter_id\":\"half",
               "2": "", "3": "\u0000\u0001{\"twitter_id\":\"", "4": "<html>500</html>",
               "5": "{\"twitter_id\":\"g2\",\"twitter_author_uid\":\"x\"}"}})")
        << QStringList{u("宝贝g1"), u("宝贝g2")};
    // In GBK the euro sign is the single byte 0x80, right before the title's end marker.
    QTest::newRow("titles ending in the euro sign")
        << u(R"({"collect": {"generate": true, "magazines": {"100": {"frames": [["t1", "t2"]]}},
               "shares": {"t1": {"item": "21", "title": "Boots 99€"},
                          "t2": {"item": "22", "title": "中€"}}}})")
        << QStringList{u("Boots 99€"), u("中€")};
}

void CollectorTest::oddAnswers()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, titles);
    collect(scenario.toStdString());
    QStringList seen;
    for (int row = 0; row < m_window->items().rowCount(); ++row)
        seen << toQString(m_window->items().cell(row, ItemColumn::Title));
    QCOMPARE(seen, titles);
    QVERIFY(m_state.TaskState == RunState::Idle);
}

QTEST_MAIN(CollectorTest)
#include "collector_qtest.moc"
