// Labels: threaded
// The clone passes driven through the real main window against the stand-in service over
// real HTTP, the clock scaled so that a 15-second interval takes 150 ms: the first pass
// and its statuses, the monitor pass, the stop, the interval boxes, every refusal of the
// clone button, and the comments the shares carry.
#include "cloner/clone_requests.h"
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
#include "testing/support/modal_answerer.h"
#include "testing/support/standin.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

using namespace tess;
using namespace tess::literals;

namespace {

// Program time runs a hundred times faster: a 15 s interval takes 150 ms, the login
// check's 60 s time-out 600 ms.
constexpr double TimeScale = 0.01;
// Real milliseconds each QTRY wait may take, about 2000 program seconds at the suite's scale.
constexpr int SettleMs = 20000;

// With rows from addRows, row 3's goods id 1003 is the one the service refuses.
constexpr const char *DefaultScenario = R"({"service": {
    "loginCookie": {"name": "MLS_KEY", "value": "member-7"},
    "magazines": [{"id": "12", "name": "美丽说"}, {"id": "312", "name": "别的"}],
    "failGoodsIds": ["1003"]}})";

// Goes into the settings as the sample picture and appears, encoded, in every share form.
constexpr const char *PictureUrl = "http://img.example.com/tessarine/sample-goods.jpg";

// Object names and texts in this source are UTF-8.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

std::string itemAddress(int number)
{
    return "http://item.example.com/item.htm?id=" + std::to_string(1000 + number);
}

// The waits a pass asks for on the user-interface thread while a row's text stands in the
// status bar: the login check waits before any row, other threads wait on their own.
class RowWaits
{
public:
    // The status-bar text when the wait began and the wait's length in program microseconds.
    struct Wait
    {
        Text rowText;
        std::int64_t microseconds;
    };

    // `during` runs inside each recorded wait's start, as a handler nested in the wait would.
    explicit RowWaits(const StatusBar &bar, std::function<void(const Wait &)> during = {})
    {
        // The observer is global to the clock and captures bar and this by reference, so it must
        // be removed before either goes away. Waits off the user-interface thread are dropped, and
        // so is any wait while part 1 shows no row text, such as the login check's.
        clock::setWaitObserver([&bar, during, this](clock::Duration programTime) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                return;
            }
            const Text shown = bar.text(1);
            if (!shown.starts_with(" 正在克隆第"_gbk)) {
                return;
            }
            m_waits.push_back(
                {shown,
                 std::chrono::duration_cast<std::chrono::microseconds>(programTime).count()});
            // Runs inside the wait's start, so box edits made here land before the pass draws its
            // next wait.
            if (during) {
                during(m_waits.back());
            }
        });
    }
    // Clears the global observer so the clock never calls into a destroyed object.
    ~RowWaits() { clock::setWaitObserver({}); }
    // Copies would share the captured this and remove each other's observer.
    RowWaits(const RowWaits &) = delete;
    RowWaits &operator=(const RowWaits &) = delete;

    std::vector<Text> rowTexts() const
    {
        std::vector<Text> texts;
        for (const Wait &wait : m_waits) {
            texts.push_back(wait.rowText);
        }
        return texts;
    }
    // Each wait in seconds; -1 for one that is not a whole number of seconds.
    std::vector<int> seconds() const
    {
        std::vector<int> all;
        for (const Wait &wait : m_waits) {
            // For example 15 000 000 µs gives 15, while 15 500 000 gives -1, which no expected
            // list contains.
            all.push_back(wait.microseconds % 1'000'000 == 0
                              ? static_cast<int>(wait.microseconds / 1'000'000)
                              : -1);
        }
        return all;
    }

private:
    std::vector<Wait> m_waits;
};

// Sets the clock's scale for one test and puts the suite's back.
class ScaleForTest
{
public:
    // The destructor puts back the suite's scale, not the one in force before, so nesting two of
    // these is not supported.
    explicit ScaleForTest(double scale) { clock::setTimeScale(scale); }
    ~ScaleForTest() { clock::setTimeScale(TimeScale); }
    ScaleForTest(const ScaleForTest &) = delete;
    ScaleForTest &operator=(const ScaleForTest &) = delete;
};

// Unparsable JSON or a missing key reads as an empty string.
std::string field(const std::string &record, const char *key)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(record))
        .object()
        .value(QLatin1String(key))
        .toString()
        .toStdString();
}

} // namespace

// QtTest runs the private slots in declaration order and calls init and cleanup around each one,
// data rows included.
class CloningTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstPassMarksEveryRowAndSendsTheFormsByteForByte();
    void rowsAlreadyClonedAreSkippedWithoutAWait();
    void firstPassWaitsTheMinimumAfterEachStartedRow();
    void monitorPassDrawsEachWaitBetweenTheBoxes();
    void monitorPassRetriesOnlyTheFailedRowAndStaysBusy();
    void monitorTimerRunsAPassAMinuteAfterTheFirst();
    void stopDuringAWaitEndsThePassAfterThatRow();
    void stopIsOverriddenByTheNextClick();
    void aPassSupersededByANewerOneEndsAtItsNextStep();
    void minimumIntervalBox_data();
    void minimumIntervalBox();
    void maximumIntervalBox_data();
    void maximumIntervalBox();
    void cloneButtonRefusals_data();
    void cloneButtonRefusals();
    void busyStateAnswersWithTheHint();
    void emptyTargetIdStopsTheMonitor();
    void commentsComeOnlyFromTheImportedList();
    void anEmptyCommentBoxGivesEmptyComments();
    void brokenAnswersMarkTheRowFailed_data();
    void brokenAnswersMarkTheRowFailed();
    void aRowReplacedDuringItsCloneKeepsItsOwnStatus();
    void aRowDeletedDuringItsCloneMarksNoOtherRow();

private:
    // Finds a box by its object name in the window.
    QLineEdit &box(const char *name) const { return *m_window->findChild<QLineEdit *>(u(name)); }
    void addRows(int count);
    // The status text while row number (1-based) is cloned, as RowWaits records it.
    Text rowText(int number) const
    {
        return " 正在克隆第"_gbk + text::fromInteger(number) + "宝贝 -> "_gbk +
               m_settings.MakerAdvertText;
    }
    // Row is 0-based here, unlike rowText's number.
    Text status(int row) const { return m_window->items().cell(row, ItemColumn::Status); }
    Cloning &cloning() { return m_window->groups().cloning; }
    void prepareClick(const char *target = "12");
    void setLoginCookie();
    void waitForClones();
    std::vector<std::string> creates() const { return m_standIn->records("create"); }
    QStringList messages() const { return m_answerer->messages(); }
    // Tests call this once the pass under test has been started, so that no later monitor pass
    // adds requests or changes statuses.
    void stopMonitor() { m_window->mainUnits().cloneMonitorTimer.setInterval(0); }

    // Created once in initTestCase and shared by every test; init only resets its scenario and
    // records.
    std::unique_ptr<testing::StandIn> m_standIn;
    // Holds the cookie file for the whole suite.
    std::unique_ptr<QTemporaryDir> m_folder;
    Settings m_settings;
    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<testing::ModalAnswerer> m_answerer;
    // What the answerer gives when the import asks for a comment file.
    QString m_commentFile;
};

void CloningTest::initTestCase()
{
    // Set once for the suite; ScaleForTest changes it for one test and restores this value.
    clock::setTimeScale(TimeScale);
    m_standIn = std::make_unique<testing::StandIn>(DefaultScenario);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The cookie store writes to the temporary folder instead of any file outside the test.
    cookies::CookieStore::instance()->setFilePath(
        m_folder->filePath(u("cookies.txt")).toStdString());
    m_settings = defaultSettings();
    m_settings.ServiceBaseUrl = m_standIn->baseUrl();
    m_settings.ServiceRootUrl = m_standIn->url("/");
    m_settings.SampleGoodsPictureUrl = PictureUrl;
}

void CloningTest::init()
{
    // The answerer is created before the window so that it answers the window's modal dialogs and
    // records their messages.
    m_answerer = std::make_unique<testing::ModalAnswerer>([this] { return m_commentFile; });
    m_standIn->setScenario(DefaultScenario);
    m_standIn->reset();
    setLoginCookie();
    // Resetting by assignment keeps m_state at the same address, which matters because the window
    // reads and writes this object.
    m_state = ClonerState();
    // A fresh window per test, so no rows, box texts or timer settings carry over.
    m_window = std::make_unique<MainWindow>(m_state, m_settings);
}

void CloningTest::cleanup()
{
    // Stop and wait for every clone thread before the window goes, so that no running clone
    // reaches a destroyed window.
    cloning().OnStopButtonClick();
    waitForClones();
    m_window.reset();
    m_answerer.reset();
}

void CloningTest::setLoginCookie()
{
    cookies::Cookie login;
    login.domain = "127.0.0.1";
    login.name = "MLS_KEY";
    login.value = "member-7";
    // Clearing first drops whatever an earlier test left or removed, so exactly one login cookie
    // remains.
    cookies::CookieStore::instance()->clear();
    QVERIFY(cookies::CookieStore::instance()->set(login));
}

void CloningTest::addRows(int count)
{
    for (int number = 1; number <= count; ++number) {
        // Columns are number, address, title and an empty status; only an empty or failed status
        // gets cloned.
        m_window->items().appendRow({text::fromInteger(number), itemAddress(number),
                                     "标题"_gbk + text::fromInteger(number), ""});
    }
}

void CloningTest::prepareClick(const char *target)
{
    // 15 and 16 are the lowest minimum and maximum the boxes accept, so each first-pass wait is
    // 150 ms.
    box("编辑框_分享间隔").setText(u("15"));
    box("编辑框_分享间隔右").setText(u("16"));
    box("编辑框_杂志ID").setText(u(target));
}

void CloningTest::waitForClones()
{
    // Polls until no clone thread runs, for at most SettleMs.
    QTRY_COMPARE_WITH_TIMEOUT(CloneThreadsRunning(), 0, SettleMs);
}

void CloningTest::firstPassMarksEveryRowAndSendsTheFormsByteForByte()
{
    addRows(4);
    prepareClick();
    // The click returns after the first pass has started every row, not after the clones finish.
    cloning().OnCloneButtonClick();
    QVERIFY(messages().isEmpty());
    QCOMPARE(m_state.TaskState, RunState::Idle);
    QCOMPARE(m_window->mainUnits().cloneMonitorTimer.interval(), 60000);
    QCOMPARE(m_window->statusParts().text(1),
             " 正在等待时间！稍后继续克隆哦 -> "_gbk + m_settings.MakerAdvertText);
    QCOMPARE(m_state.TargetMagazineId, Text("12"));
    // With an empty comment box the pass stores two empty comments; see
    // anEmptyCommentBoxGivesEmptyComments.
    QCOMPARE(m_state.CommentCount, 2);
    stopMonitor();
    waitForClones();

    // Goods ids are the addresses' digits: item 3 (goods 1003) is refused by the service.
    QCOMPARE(status(0), "克隆成功"_gbk);
    QCOMPARE(status(1), "克隆成功"_gbk);
    QCOMPARE(status(2), "克隆失败"_gbk);
    QCOMPARE(status(3), "克隆成功"_gbk);

    std::vector<std::string> forms;
    for (const auto &request : m_standIn->requests()) {
        if (request.target == "/aw/twitter/create") {
            forms.push_back(request.body);
        }
    }
    QCOMPARE(forms.size(), std::size_t(4));
    // Clones finish in any order. The bodies differ only in the goods id at a fixed offset, so
    // sorting orders them 1001 to 1004.
    std::sort(forms.begin(), forms.end());
    for (int number = 1; number <= 4; ++number) {
        const std::string expected =
            "type=7&goodsID=" + std::to_string(1000 + number) +
            "&group_id=12&name=%E7%BE%8E%E4%B8%BD%E8%AF%B4&tContent=&goods_pic_url=http%3A%2F%2F"
            "img.example.com%2Ftessarine%2Fsample-goods.jpg&goods_title=2013%E5%A4%8F%E5%AD%A3"
            "%E6%96%B0%E6%AC%BE+%E9%9F%A9%E7%89%88%E5%8E%9A%E5%BA%95%E9%9E%8B%E6%9D%BE%E7%B3%95"
            "%E9%9E%8B%E4%B8%AD%E8%B7%9F%E5%A5%97%E8%B6%BE%E5%A5%B3%E9%9E%8B%E5%87%89%E6%8B%96"
            "%E9%9E%8B+%E5%9D%A1%E8%B7%9F%E5%A5%B3%E6%8B%96%E9%9E%8B&syncToQzone=false"
            "&syncToWeibo=false";
        QCOMPARE(forms.at(static_cast<std::size_t>(number - 1)), expected);
    }
    // The fetches carry the item addresses, ? and = encoded.
    int fetches = 0;
    for (const auto &request : m_standIn->requests()) {
        if (request.target == "/aj/twitter/fetch") {
            // The prefix stops at 100 because the four ids are 1001 to 1004.
            QVERIFY(request.body.starts_with("url=http%3A//item.example.com/item.htm%3Fid%3D100"));
            ++fetches;
        }
    }
    QCOMPARE(fetches, 4);
}

void CloningTest::rowsAlreadyClonedAreSkippedWithoutAWait()
{
    addRows(3);
    // Rows 1 and 3 already carry the success status.
    m_window->items().setCell(0, ItemColumn::Status, "克隆成功"_gbk);
    m_window->items().setCell(2, ItemColumn::Status, "克隆成功"_gbk);
    prepareClick();
    cloning().OnCloneButtonClick();
    stopMonitor();
    QCOMPARE(m_window->statusParts().text(1),
             " 正在等待时间！稍后继续克隆哦 -> "_gbk + m_settings.MakerAdvertText);
    waitForClones();
    const auto records = creates();
    // Only row 2 is posted; skipped rows send nothing.
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(field(records[0], "goodsId"), std::string("1002"));
    QCOMPARE(status(1), "克隆成功"_gbk);
}

void CloningTest::firstPassWaitsTheMinimumAfterEachStartedRow()
{
    addRows(5);
    // A row marked done gets no wait, so row 2 is missing from the expected texts.
    m_window->items().setCell(1, ItemColumn::Status, "克隆成功"_gbk);
    prepareClick();
    // A maximum far above the minimum: any wait but the minimum shows.
    box("编辑框_分享间隔右").setText(u("600"));
    // Waits are recorded from here on, so the login check the click starts is ignored by the text
    // filter.
    const RowWaits waits(m_window->statusParts());
    cloning().OnCloneButtonClick();
    stopMonitor();
    QVERIFY(messages().isEmpty());
    QCOMPARE(waits.rowTexts(), (std::vector{rowText(1), rowText(3), rowText(4), rowText(5)}));
    // The first pass always waits the minimum, however high the maximum is.
    QCOMPARE(waits.seconds(), (std::vector{15, 15, 15, 15}));
}

// A timer tick runs none of the click's checks, so the state is set here as a click would leave
// it.
void CloningTest::monitorPassDrawsEachWaitBetweenTheBoxes()
{
    // As the last first pass left them; the monitor pass reads them as they stand.
    m_state.TargetMagazineId = "12";
    // Two empty comments, as a click with an empty comment box leaves them.
    m_state.Comments = TextArray(2);
    m_state.CommentCount = 2;
    box("编辑框_分享间隔").setText(u("15"));
    box("编辑框_分享间隔右").setText(u("600"));
    addRows(8);
    m_window->items().setCell(1, ItemColumn::Status, "克隆成功"_gbk);
    // Waits of up to 600 program seconds take at most 600 ms.
    const ScaleForTest scale(0.001);
    // New bounds typed in while row 6 waits apply from the next draw on.
    const RowWaits waits(m_window->statusParts(), [this](const RowWaits::Wait &wait) {
        // Row 6's own wait is already drawn, from 15..600; only rows 7 and 8 draw from the new
        // 30..31.
        if (wait.rowText == rowText(6)) {
            box("编辑框_分享间隔").setText(u("30"));
            box("编辑框_分享间隔右").setText(u("31"));
        }
    });
    cloning().OnCloneMonitorTimerTick();
    stopMonitor();
    QCOMPARE(waits.rowTexts(), (std::vector{rowText(1), rowText(3), rowText(4), rowText(5),
                                            rowText(6), rowText(7), rowText(8)}));
    const std::vector<int> seconds = waits.seconds();
    // The first five waits belong to rows 1, 3, 4, 5 and 6.
    const std::vector<int> wideDraws(seconds.begin(), seconds.begin() + 5);
    for (const int drawn : wideDraws) {
        QVERIFY2(drawn >= 15 && drawn <= 600, QByteArray::number(drawn).constData());
    }
    // Five draws from 586 values are all alike once in 10^11 runs: a fixed wait is no draw.
    QVERIFY2(std::adjacent_find(wideDraws.begin(), wideDraws.end(), std::not_equal_to<>()) !=
                 wideDraws.end(),
             QByteArray::number(wideDraws.front()).constData());
    // From index 5 on are rows 7 and 8, drawn after the change.
    for (std::size_t i = 5; i < seconds.size(); ++i) {
        QVERIFY2(seconds[i] == 30 || seconds[i] == 31, QByteArray::number(seconds[i]).constData());
    }
}

void CloningTest::monitorPassRetriesOnlyTheFailedRowAndStaysBusy()
{
    addRows(4);
    prepareClick();
    cloning().OnCloneButtonClick();
    stopMonitor();
    waitForClones();
    QCOMPARE(status(2), "克隆失败"_gbk);
    // The records are cleared so that only the monitor pass's requests are counted, and the
    // refusal is lifted so row 3 can succeed.
    m_standIn->reset();
    m_standIn->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "美丽说"}]}})");

    cloning().OnCloneMonitorTimerTick();
    // A monitor pass leaves the state Busy and the timer at 60000, unlike a first pass, which ends
    // Idle.
    QCOMPARE(m_state.TaskState, RunState::Busy);
    QCOMPARE(m_window->mainUnits().cloneMonitorTimer.interval(), 60000);
    stopMonitor();
    waitForClones();
    const auto records = creates();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(field(records[0], "goodsId"), std::string("1003"));
    QCOMPARE(status(2), "克隆成功"_gbk);
    // No login check in a monitor pass.
    for (const auto &request : m_standIn->requests()) {
        // "/" is the root page the click's login check fetches.
        QVERIFY(request.target != "/");
    }
    // Busy from now on: the clone button answers with the busy hint.
    cloning().OnCloneButtonClick();
    QCOMPARE(m_window->hint().text(), "亲爱的！现在正在采集或克隆哦，不能再点了！！"_gbk);
    QVERIFY(messages().isEmpty());
}

// stopMonitor is not called here, so the timer is left running.
void CloningTest::monitorTimerRunsAPassAMinuteAfterTheFirst()
{
    addRows(1);
    m_standIn->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "failGoodsIds": ["1001"]}})");
    prepareClick();
    // Row 1's goods 1001 is refused, so the monitor has a failed row to retry.
    cloning().OnCloneButtonClick();
    waitForClones();
    QCOMPARE(creates().size(), std::size_t(1));
    // The monitor fires after 60 program seconds (600 ms) and tries the failed row again.
    QTRY_VERIFY_WITH_TIMEOUT(creates().size() >= 2, SettleMs);
    // Busy is the state a monitor pass leaves behind, so reaching it shows the timer's pass ran.
    QTRY_COMPARE_WITH_TIMEOUT(m_state.TaskState, RunState::Busy, SettleMs);
}

void CloningTest::stopDuringAWaitEndsThePassAfterThatRow()
{
    addRows(3);
    prepareClick();
    // Pressed while the first row's wait runs (the first dispatch after the pass became
    // busy); the wait itself is not cut short.
    QTimer stopper;
    Text rowText;
    connect(&stopper, &QTimer::timeout, this, [this, &stopper, &rowText] {
        if (m_state.TaskState == RunState::Busy) {
            stopper.stop();
            rowText = m_window->statusParts().text(1);
            cloning().OnStopButtonClick();
        }
    });
    stopper.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    cloning().OnCloneButtonClick();
    // The first row's 15-second wait is 150 ms of real time; 140 allows for the coarseness of the
    // timer.
    QVERIFY(elapsed.elapsed() >= 140);
    QCOMPARE(rowText, " 正在克隆第1宝贝 -> "_gbk + m_settings.MakerAdvertText);
    QCOMPARE(m_state.TaskState, RunState::StopRequested);
    QVERIFY(!m_window->mainUnits().cloneMonitorTimer.isActive());
    QCOMPARE(m_window->statusParts().text(1), " 已停止！ "_gbk + m_settings.MakerToolsAdvertText);
    waitForClones();
    // Only row 1 was started before the stop; rows 2 and 3 keep empty statuses.
    QCOMPARE(creates().size(), std::size_t(1));
    QCOMPARE(status(0), "克隆成功"_gbk);
    QCOMPARE(status(1), Text());
    QCOMPARE(status(2), Text());
}

void CloningTest::stopIsOverriddenByTheNextClick()
{
    addRows(1);
    prepareClick();
    // A stop with nothing running still leaves StopRequested.
    cloning().OnStopButtonClick();
    QCOMPARE(m_state.TaskState, RunState::StopRequested);
    cloning().OnCloneButtonClick();
    // The next click resets the state to Idle and the pass runs in full.
    QCOMPARE(m_state.TaskState, RunState::Idle);
    QCOMPARE(m_window->mainUnits().cloneMonitorTimer.interval(), 60000);
    stopMonitor();
    waitForClones();
    QCOMPARE(status(0), "克隆成功"_gbk);
}

void CloningTest::aPassSupersededByANewerOneEndsAtItsNextStep()
{
    addRows(3); // the service refuses row 3's item every time
    prepareClick();
    // Stop, then 开始克隆 again while the first pass waits after its first row: the newer
    // pass clones rows 2 and 3 and ends; the older one must not go on over the same rows.
    QTimer restarter;
    bool restarted = false;
    connect(&restarter, &QTimer::timeout, this, [this, &restarter, &restarted] {
        // Fires once row 1 has succeeded during the first pass's wait; the nested click then runs
        // the newer pass inside the older one.
        if (m_state.TaskState == RunState::Busy && status(0) == "克隆成功"_gbk) {
            restarter.stop();
            restarted = true;
            cloning().OnStopButtonClick();
            cloning().OnCloneButtonClick();
        }
    });
    restarter.start(5);
    // Returns only after the older pass has also ended.
    cloning().OnCloneButtonClick();
    restarter.stop();
    stopMonitor();
    waitForClones();

    QVERIFY(restarted);
    std::map<std::string, int> triesPerGoods;
    for (const std::string &create : creates()) {
        ++triesPerGoods[field(create, "goodsId")];
    }
    // Each goods tried once means the older pass did not go on to rows 2 and 3 after the newer one
    // ended.
    QCOMPARE(triesPerGoods, (std::map<std::string, int>{{"1001", 1}, {"1002", 1}, {"1003", 1}}));
    QCOMPARE(status(2), "克隆失败"_gbk);
    QCOMPARE(m_state.TaskState, RunState::Idle);
}

// Columns: the text typed, what the box then shows, the minimum stored in the state, and whether
// the range warning appears.
void CloningTest::minimumIntervalBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("warned");
    // Accepted values run from 15 to 599; anything else is replaced by 20 in both box and state.
    QTest::newRow("lowest") << u("15") << u("15") << 15 << false;
    QTest::newRow("highest") << u("599") << u("599") << 599 << false;
    QTest::newRow("below") << u("14") << u("20") << 20 << true;
    QTest::newRow("six hundred") << u("600") << u("20") << 20 << true;
    QTest::newRow("empty") << u("") << u("20") << 20 << true;
    QTest::newRow("letters") << u("abc") << u("20") << 20 << true;
    QTest::newRow("negative") << u("-30") << u("20") << 20 << true;
    QTest::newRow("huge") << u("99999999999999999999") << u("20") << 20 << true;
    // A leading number is read past surrounding spaces, full-width ones included. Full-width
    // digits and trailing letters are accepted too, and the box keeps the text as typed.
    QTest::newRow("spaces around") << u(" 30　") << u(" 30　") << 30 << false;
    QTest::newRow("full-width digits") << u("３０") << u("３０") << 30 << false;
    QTest::newRow("digits then letters") << u("45s") << u("45s") << 45 << false;
}

void CloningTest::minimumIntervalBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(bool, warned);
    QLineEdit &minimum = box("编辑框_分享间隔");
    // Starting from 17 makes a stored 20 differ from the value before.
    minimum.setText(u("17"));
    QCOMPARE(m_state.MinCloneInterval, 17);
    // Unwarned cases must leave the hint as it was.
    const Text resting = m_window->hint().text();
    minimum.setText(typed);
    QCOMPARE(minimum.text(), shown);
    QCOMPARE(m_state.MinCloneInterval, stored);
    QCOMPARE(m_window->hint().text(),
             warned ? "注意：克隆间隔不能＜15秒、不能＞600秒！"_gbk : resting);
    if (warned) {
        // Put back after ten program seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->hint().text(), "采集杂志宝贝:"_gbk, SettleMs);
    }
}

void CloningTest::maximumIntervalBox_data()
{
    // Same columns as the minimum box, with 16..600 accepted and 60 as the replacement value.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("warned");
    QTest::newRow("lowest") << u("16") << u("16") << 16 << false;
    QTest::newRow("highest") << u("600") << u("600") << 600 << false;
    // 15 is below this box's lowest value, 16.
    QTest::newRow("fifteen") << u("15") << u("60") << 60 << true;
    QTest::newRow("above") << u("601") << u("60") << 60 << true;
    QTest::newRow("empty") << u("") << u("60") << 60 << true;
    QTest::newRow("binary") << u("\x01\x7f") << u("60") << 60 << true;
}

void CloningTest::maximumIntervalBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(bool, warned);
    QLineEdit &maximum = box("编辑框_分享间隔右");
    maximum.setText(u("90"));
    QCOMPARE(m_state.MaxCloneInterval, 90);
    maximum.setText(typed);
    QCOMPARE(maximum.text(), shown);
    QCOMPARE(m_state.MaxCloneInterval, stored);
    // Only whether the warning shows is checked, not its lifetime.
    QCOMPARE(m_window->hint().text() == "注意：克隆间隔不能＜15秒、不能＞600秒！"_gbk, warned);
}

void CloningTest::cloneButtonRefusals_data()
{
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("serviceMode"); // the scenario's root page, or "no cookie"
    // Each message is recorded as title|text.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("storedMinimum");
    const QString interval = u("注意：克隆间隔不能＜15秒、不能＞600秒！");
    // Only boxes written past their checks can hold these.
    QTest::newRow("minimum below 15") << u("14") << u("60") << u("12") << u("") << interval << 14;
    QTest::newRow("maximum above 600") << u("20") << u("601") << u("12") << u("") << interval << 20;
    // A minimum equal to the maximum is refused like one above it.
    QTest::newRow("minimum equals maximum")
        << u("30") << u("30") << u("12") << u("") << u("注意：随机克隆间隔左不能＞右！") << 30;
    QTest::newRow("minimum above maximum")
        << u("50") << u("40") << u("12") << u("") << u("注意：随机克隆间隔左不能＞右！") << 50;
    QTest::newRow("not logged in")
        << u("15") << u("16") << u("12") << u("no cookie") << u("请先登录美丽说！") << 15;
    // The last four cases all end in the login message, whatever way the root page fails.
    QTest::newRow("root page without marker")
        << u("15") << u("16") << u("12") << u("noMarker") << u("请先登录美丽说！") << 15;
    QTest::newRow("root page empty")
        << u("15") << u("16") << u("12") << u("empty") << u("请先登录美丽说！") << 15;
    QTest::newRow("login check timed out")
        << u("15") << u("16") << u("12") << u("slow") << u("请先登录美丽说！") << 15;
    // Half-width and full-width spaces alone count as an empty id.
    QTest::newRow("empty target id")
        << u("15") << u("16") << u(" 　 ") << u("") << u("请填写杂志ID") << 15;
}

void CloningTest::cloneButtonRefusals()
{
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, target);
    QFETCH(QString, serviceMode);
    QFETCH(QString, message);
    QFETCH(int, storedMinimum);
    addRows(2);
    {
        // Blocking the signals keeps the boxes' own checks from replacing the values, so
        // out-of-range values reach the click. The blockers end at the brace, so the id box still
        // reacts.
        const QSignalBlocker blockMinimum(&box("编辑框_分享间隔"));
        const QSignalBlocker blockMaximum(&box("编辑框_分享间隔右"));
        box("编辑框_分享间隔").setText(minimum);
        box("编辑框_分享间隔右").setText(maximum);
    }
    box("编辑框_杂志ID").setText(target);
    if (serviceMode == u("no cookie")) {
        cookies::CookieStore::instance()->clear();
    } else if (serviceMode == u("slow")) {
        // The answer comes long after the 60 program seconds (600 ms) of the check.
        m_standIn->setScenario(R"({"service": {"delayMs": {"root": 2000}}})");
    } else if (!serviceMode.isEmpty()) {
        // Scenarios in this table carry no login cookie or magazines, which is harmless because
        // every case is refused before any clone.
        m_standIn->setScenario(R"({"service": {"misbehave": {"root": ")" +
                               serviceMode.toStdString() + R"("}}})");
    }
    cloning().OnCloneButtonClick();
    QCOMPARE(messages(), QStringList{u("提示|") + message});
    // The click stores the minimum as typed before refusing, so the blocked 14 reaches the state.
    QCOMPARE(m_state.MinCloneInterval, storedMinimum);
    QCOMPARE(m_state.TaskState, RunState::Idle);
    QVERIFY(!m_window->mainUnits().cloneMonitorTimer.isActive());
    waitForClones();
    QVERIFY(creates().empty());
    QCOMPARE(status(0), Text());
}

void CloningTest::busyStateAnswersWithTheHint()
{
    addRows(1);
    prepareClick();
    // Busy is set directly; the click must then show the hint, ask nothing and send no login
    // check.
    m_state.TaskState = RunState::Busy;
    cloning().OnCloneButtonClick();
    QVERIFY(messages().isEmpty());
    QCOMPARE(m_window->hint().text(), "亲爱的！现在正在采集或克隆哦，不能再点了！！"_gbk);
    QCOMPARE(m_state.TaskState, RunState::Busy);
    for (const auto &request : m_standIn->requests()) {
        QVERIFY(request.target != "/");
    }
}

void CloningTest::emptyTargetIdStopsTheMonitor()
{
    addRows(1);
    prepareClick("");
    // The timer is set running and the state left as a stop leaves it.
    m_window->mainUnits().cloneMonitorTimer.setInterval(60000);
    m_state.TaskState = RunState::StopRequested;
    cloning().OnCloneButtonClick();
    QCOMPARE(messages(), QStringList{u("提示|请填写杂志ID")});
    // The refusal resets the state to Idle and stops the timer.
    QCOMPARE(m_state.TaskState, RunState::Idle);
    QVERIFY(!m_window->mainUnits().cloneMonitorTimer.isActive());
}

void CloningTest::commentsComeOnlyFromTheImportedList()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u("comments.txt"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // GBK lines with CRLF endings, as the import reads them.
        out.write(QByteArray::fromStdString("好看\r\n"_gbk + "真不错\r\n"_gbk + "second line\r\n"));
    }
    m_commentFile = file;
    m_window->groups().commentImport.OnImportCommentsButtonClick();
    // Three lines give three comments; no line is empty.
    QCOMPARE(m_state.CommentCount, 3);
    addRows(8);
    prepareClick();
    cloning().OnCloneButtonClick();
    stopMonitor();
    waitForClones();
    const auto records = creates();
    QCOMPARE(records.size(), std::size_t(8));
    const std::vector<std::string> allowed = {"好看", "真不错", "second line"};
    for (const auto &record : records) {
        const std::string comment = field(record, "comment");
        QVERIFY2(std::find(allowed.begin(), allowed.end(), comment) != allowed.end(),
                 comment.c_str());
    }
}

void CloningTest::anEmptyCommentBoxGivesEmptyComments()
{
    // Comments left from an import whose box was emptied meanwhile are not used.
    m_state.Comments = {"old"};
    m_state.CommentCount = 1;
    addRows(3);
    prepareClick();
    cloning().OnCloneButtonClick();
    // The click replaces them with two empty comments.
    QCOMPARE(m_state.Comments, TextArray(2));
    QCOMPARE(m_state.CommentCount, 2);
    stopMonitor();
    waitForClones();
    const auto records = creates();
    QCOMPARE(records.size(), std::size_t(3));
    for (const auto &record : records) {
        QCOMPARE(field(record, "comment"), std::string());
    }
}

void CloningTest::brokenAnswersMarkTheRowFailed_data()
{
    QTest::addColumn<QString>("misbehave");
    QTest::addColumn<bool>("created");
    QTest::newRow("fetch without marker") << u(R"({"fetch": "noMarker"})") << true;
    QTest::newRow("fetch dropped") << u(R"({"fetch": "drop"})") << true;
    QTest::newRow("groups empty") << u(R"({"groups": "empty"})") << true;
    QTest::newRow("create without marker") << u(R"({"create": "noMarker"})") << false;
    QTest::newRow("create empty") << u(R"({"create": "empty"})") << false;
    QTest::newRow("create dropped") << u(R"({"create": "drop"})") << false;
}

void CloningTest::brokenAnswersMarkTheRowFailed()
{
    QFETCH(QString, misbehave);
    QFETCH(bool, created);
    addRows(2);
    prepareClick();
    // Existing comment aside, the broken scenario is set only after this pass, so its login check
    // sees the normal root page.
    cloning().OnCloneButtonClick(); // the login check sees the normal root page
    stopMonitor();
    waitForClones();
    // Clearing the statuses makes the monitor pass retry both rows.
    m_window->items().setCell(0, ItemColumn::Status, "");
    m_window->items().setCell(1, ItemColumn::Status, "");
    m_standIn->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "misbehave": )" +
                           misbehave.toStdString() + "}}");
    cloning().OnCloneMonitorTimerTick();
    stopMonitor();
    waitForClones();
    // As in CloneShare, a broken fetch or group list still ends in success and only a broken
    // create answer marks failure.
    const Text expected = created ? "克隆成功"_gbk : "克隆失败"_gbk;
    QCOMPARE(status(0), expected);
    QCOMPARE(status(1), expected);
}

void CloningTest::aRowReplacedDuringItsCloneKeepsItsOwnStatus()
{
    addRows(1);
    m_standIn->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "delayMs": {"create": 1500}}})");
    prepareClick();
    cloning().OnCloneButtonClick();
    stopMonitor();
    // The list is reloaded while the clone waits for its share: the new row 1 is another item.
    m_window->items().clear();
    // The new row 1 has another address than the one being cloned.
    m_window->items().appendRow({"1", "http://item.example.com/other.htm?id=7", "other", ""});
    waitForClones();
    QCOMPARE(creates().size(), std::size_t(1));
    // The finished clone writes nothing into the row that took its place.
    QCOMPARE(status(0), Text());
}

void CloningTest::aRowDeletedDuringItsCloneMarksNoOtherRow()
{
    addRows(2);
    m_standIn->setScenario(R"({"service": {"loginCookie": {"name": "MLS_KEY", "value": "member-7"},
        "magazines": [{"id": "12", "name": "x"}], "delayMs": {"create": 1500}}})");
    prepareClick();
    cloning().OnCloneButtonClick();
    stopMonitor();
    // Row 1 goes while both clones wait: row 2 moves up into its place.
    m_window->items().removeRow(0);
    waitForClones();
    QCOMPARE(m_window->items().rowCount(), 1);
    QCOMPARE(m_window->items().cell(0, ItemColumn::Url), itemAddress(2));
    // Neither result lands on the moved row: not row 1's, which belonged to the removed item, and
    // not row 2's, which refers to the old index.
    QCOMPARE(status(0), Text());
}

QTEST_MAIN(CloningTest)
#include "cloning_qtest.moc"
