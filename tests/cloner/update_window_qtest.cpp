// Labels: threaded
// The update window against the stand-in's update server: its texts and percent, the
// verified install, refused archives and updaters, failures and closing mid-download.
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/update_window.h"
#include "platform/framework_ui.h"
#include "platform/gbk_path.h"
#include "testing/support/child_process.h"
#include "testing/support/standin.h"
#include "testing/support/update_archive.h"
#include "toolkit/qt_text.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

using namespace tess;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The ninth field of record(); tests compare every address the window opens through
// QDesktopServices against exactly this one.
const QString ManualPage = QStringLiteral("http://manual.example.com/tessarine/download.html");

// The marker file appears only when the shell really runs the script. A test can therefore tell a
// program that actually ran from a start that was only recorded in m_started.
std::string updaterScript(const fs::path &marker)
{
    // Ends before the signature trailer, which the shell therefore never reads.
    return "#!/bin/sh\necho started > '" + marker.string() + "'\nexit 0\n";
}

// The staging folders in `folder`.
std::vector<fs::path> stagingFolders(const fs::path &folder)
{
    // Scans only the direct children of `folder`, by the ".update-staging-" name prefix. An empty
    // result means no staging folder is left at the top level.
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".update-staging-"))
            found.push_back(entry.path());
    return found;
}

// The child of endDuringTheInstallLeavesNoStagingFolder: the update window with the
// framework's own end, which is carried out as the tray menu's 退出 asks for it once the
// install has written part of the archive into its staging folder.
int endDuringInstall(const fs::path &program, const Text &record, const std::string &key)
{
    // Runs in a separate process that main starts with --end-during-install. The framework's end
    // can then terminate that process without ending the test run, and the parent judges it by
    // exit code and output.
    ui::initialiseFramework();
    ui::setProgramDirectory(QString::fromStdString(program.string()));
    // Same lookup as initTestCase: only TESSARINE_PUBLISHER_KEY answers, with the hex key passed
    // on the command line. The child therefore checks signatures against the parent's signer.
    const Settings settings = loadSettings([key](const char *name) -> std::optional<std::string> {
        if (std::string_view(name) == "TESSARINE_PUBLISHER_KEY")
            return key;
        return std::nullopt;
    });
    ClonerState state;
    UpdateNoticeSource notice;
    // Only the cached record is set. Unlike makeWindow, endProgram and startProgram stay as
    // UpdateEnvironment default-constructs them, so the end taken here is the framework's own.
    notice.cachedRecord = [record] { return record; };
    UpdateEnvironment environment;
    environment.programDirectory = program;
    UpdateWindow window(state, settings, notice, environment);
    QTimer probe;
    // With interval 0 the probe fires on each pass of the event loop. It can therefore only look
    // at the staging folder while the install is letting events through.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&program] {
        for (const fs::path &folder : stagingFolders(program)) {
            for (const auto &entry : fs::recursive_directory_iterator(folder)) {
                // big.bin anywhere under a staging folder means the install has begun writing the
                // archive's content into staging. The program folder itself has not been touched
                // yet.
                if (entry.path().filename() == "big.bin") {
                    // The parent requires exactly this one output line. The fflush pushes it into
                    // the pipe before ui::endProgram ends the process, since buffered output could
                    // otherwise be lost.
                    std::printf("ending during the install\n");
                    std::fflush(stdout);
                    ui::endProgram(0);
                }
            }
        }
    });
    probe.start();
    window.show();
    QApplication::exec();
    // Reached only if the event loop returns instead of the framework ending the process. The 1
    // then fails the parent's exit-code check.
    return 1;
}

} // namespace

// The Qt Test object. Each private slot is a test or a data function, with init and cleanup run
// around every test. The members hold the per-test folder, the effects the window had (ends,
// starts, opened addresses, boxes) and the timer that answers boxes.
class UpdateWindowTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // setUrlHandler invokes its handler by method name through the meta-object system, so this
    // must be a slot. Each address is recorded here instead of reaching a browser.
    void captureUrl(const QUrl &url) { m_openedUrls.append(url); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void percentAtChosenByteCounts_data();
    void percentAtChosenByteCounts();
    void completionShowsTheDoneTextOnce();
    void statsTexts_data();
    void statsTexts();
    void kilobytesAsSixSignificantDigits_data();
    void kilobytesAsSixSignificantDigits();
    void parseUpdateUrlParts();
    void localPathShownWholeOrCut_data();
    void localPathShownWholeOrCut();
    void cancelledDownloadStopsTheDisplay();

    void fullUpdateInstallsAndStartsTheVerifiedUpdater();
    void eventsAreDispatchedWhileTheArchiveIsCheckedAndUnpacked();
    void tamperedArchiveIsNotUnpackedNorStarted();
    void archiveWithUnsignedUpdaterUnpacksButStartsNothing();
    void unsignedUpdaterInTheFolderIsNotStarted();
    void signedUpdaterInTheFolderIsStartedWithoutDownload();
    void failedDownloadTellsTheUserAndEnds();
    void downloadedArchiveThatIsGoneInstallsNothing();
    void recordWithFewerThanNineFieldsStartsNothing();
    void addressWithoutHostIsAConnectFailure();
    void closingMidDownloadKeepsThePartialFileForTheNextStart();
    void modalWindowReadsTheNoticeAnewAndReturnsWhenClosed();
    void archiveNamingOneFileTwiceLeavesTheProgramFolderOld();
    void endDuringTheInstallLeavesNoStagingFolder();

private:
    std::unique_ptr<UpdateWindow> makeWindow(const Text &record);
    // Finds a child label of the current window by object name, or returns null. Callers
    // dereference it directly, so a wrong name crashes the test.
    QLabel *label(const char *name) const
    {
        return m_window->findChild<QLabel *>(QString::fromUtf8(name));
    }
    void writeArchive(bool tampered, bool signUpdater);
    void playArchive();
    Text record() const;
    // Answers every framework message box as it appears, remembering what it said.
    void answerBoxes();

    // The local HTTP update server is created once in initTestCase. Each init clears its records
    // and sets an empty scenario.
    std::unique_ptr<testing::StandIn> m_standIn;
    std::unique_ptr<QTemporaryDir> m_dir;
    fs::path m_program;
    fs::path m_marker;
    fs::path m_archiveFile;
    // Its public key becomes PublisherKey in m_settings, so only what this signer signs matches
    // the key the window is given.
    testing::UpdateSigner m_signer;
    Settings m_settings;
    ClonerState m_state;
    std::unique_ptr<UpdateWindow> m_window;
    // Holds only the first code passed to makeWindow's endProgram. Empty means the window never
    // asked to end.
    std::optional<int> m_exitCode;
    QList<QUrl> m_openedUrls;
    // Every program the window had started, in order; each is really started.
    std::vector<fs::path> m_started;
    // Filled in step by answerBoxes: one text and one caption per box answered, in order.
    QStringList m_boxTexts;
    QStringList m_boxCaptions;
    // Fires every 20 ms during a test. A message box in its own exec loop still lets timers fire,
    // so a box the window opens never blocks the test.
    QTimer m_boxAnswerer;
};

void UpdateWindowTest::initTestCase()
{
    m_standIn = std::make_unique<testing::StandIn>();
    const std::string key = m_signer.publicKeyHex();
    m_settings = loadSettings([key](const char *name) -> std::optional<std::string> {
        if (std::string_view(name) == "TESSARINE_PUBLISHER_KEY")
            return key;
        return std::nullopt;
    });
    // Proves the lookup was used: the settings carry exactly the signer's key.
    QCOMPARE(m_settings.PublisherKey, key);
    m_boxAnswerer.setInterval(20);
    connect(&m_boxAnswerer, &QTimer::timeout, this, [this] { answerBoxes(); });
}

void UpdateWindowTest::init()
{
    // Each test gets a fresh temporary folder, deleted when m_dir is replaced or destroyed. The
    // program folder, marker and served archive all live inside it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_program = fs::path(m_dir->path().toStdString()) / "program";
    fs::create_directories(m_program);
    m_marker = fs::path(m_dir->path().toStdString()) / "updater_ran";
    m_archiveFile = fs::path(m_dir->path().toStdString()) / "served.zip";
    // Clears the counters, parsed URL parts and notice fields the previous test left in the shared
    // state.
    m_state = {};
    m_exitCode.reset();
    m_openedUrls.clear();
    m_started.clear();
    m_boxTexts.clear();
    m_boxCaptions.clear();
    m_standIn->reset();
    // An empty scenario until a test chooses one through playArchive or setScenario.
    m_standIn->setScenario("{}");
    // Every http address opened through QDesktopServices goes to captureUrl for this test.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "captureUrl");
    m_boxAnswerer.start();
}

void UpdateWindowTest::cleanup()
{
    // The window is destroyed first, while the answerer still runs and http addresses are still
    // captured. Anything shown or opened during its destruction is therefore still handled.
    m_window.reset();
    m_boxAnswerer.stop();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void UpdateWindowTest::answerBoxes()
{
    // Scans all top-level widgets, so boxes the window creates on its own are found. done(Ok) ends
    // each box's exec, letting the window's code continue.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box != nullptr && box->isVisible()) {
            m_boxTexts.append(box->text());
            m_boxCaptions.append(box->windowTitle());
            box->done(QMessageBox::Ok);
        }
    }
}

// Builds the window over the shared m_state and m_settings, with the given cached record and a
// notice read that returns nothing. Ending only records the code, so the test process survives.
// Starting records the path and then really starts it detached, so the marker can prove the
// program ran.
std::unique_ptr<UpdateWindow> UpdateWindowTest::makeWindow(const Text &cachedRecord)
{
    UpdateNoticeSource notice;
    notice.cachedRecord = [cachedRecord] { return cachedRecord; };
    notice.readNotice = [] { return TextArray(); };
    UpdateEnvironment environment;
    environment.programDirectory = m_program;
    environment.endProgram = [this](int code) {
        if (!m_exitCode)
            m_exitCode = code;
    };
    environment.startProgram = [this](const fs::path &program, const fs::path &directory) {
        m_started.push_back(program);
        return startDetachedProgram(program, directory);
    };
    return std::make_unique<UpdateWindow>(m_state, m_settings, notice, environment);
}

Text UpdateWindowTest::record() const
{
    // Nine '|'-separated fields. The third is the update server's address on its local port, the
    // fourth "soft/", and the ninth the manual page. Tests needing a malformed record pass
    // literals instead.
    return "131|1|http://127.0.0.1:" + std::to_string(m_standIn->port()) + "/|soft/|x|y|z|1|" +
           ManualPage.toStdString();
}

void UpdateWindowTest::writeArchive(bool tampered, bool signUpdater)
{
    // Three entries: the updater, an explicit "Data/" folder entry and a text file. The updater
    // carries the signer's trailer only when signUpdater is set.
    const std::string script = updaterScript(m_marker);
    const std::vector<zip::Entry> entries{
        {"rv_update.exe", signUpdater ? m_signer.signProgram(script) : script},
        {"Data/", ""},
        {"Data/notes.txt", "new version"}};
    if (tampered) {
        std::vector<zip::Entry> written = entries;
        // Index 2 is Data/notes.txt. The signature is made over `entries` while `written` goes to
        // disk, so the archive's signature no longer matches its content.
        written[2].data = "changed after signing";
        QVERIFY(m_signer.writeTampered(m_archiveFile, entries, written));
    } else {
        QVERIFY(m_signer.writeSigned(m_archiveFile, entries));
    }
}

void UpdateWindowTest::playArchive()
{
    // Makes the server answer under /soft/ with the bytes of m_archiveFile, e.g.
    // {"update":{"base":"/soft/","archive":".../served.zip"}}.
    m_standIn->setScenario(
        Json{{"update", {{"base", "/soft/"}, {"archive", m_archiveFile.string()}}}}.dump());
}

// --- Texts and arithmetic ---------------------------------------------------------------

void UpdateWindowTest::percentAtChosenByteCounts_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("downloaded");
    QTest::addColumn<int>("percent");
    // The rows follow integer hundredths of the total. 512345/100 gives 5123, so 512300/5123 is
    // exactly 100 while 512299 falls short at 99. Below 100 bytes the hundredth is 0 and the
    // percent stays 0. With total 150 the hundredth is 1, so the percent runs to 150.
    QTest::newRow("no head yet") << 0 << 0 << 0;
    QTest::newRow("under 100 bytes") << 99 << 99 << 0;
    QTest::newRow("150 bytes runs to 150") << 150 << 150 << 150;
    QTest::newRow("half of 512345") << 512345 << 256200 << 50;
    QTest::newRow("just below 100") << 512345 << 512299 << 99;
    QTest::newRow("100 from 512300") << 512345 << 512300 << 100;
    QTest::newRow("resumed total") << 2000000 << 1500000 << 75;
}

void UpdateWindowTest::percentAtChosenByteCounts()
{
    QFETCH(int, total);
    QFETCH(int, downloaded);
    QFETCH(int, percent);
    m_window = makeWindow({});
    m_state.TotalBytes = total;
    m_state.DownloadedBytes = downloaded;
    // One tick is driven directly from the fields set just above; the window is neither shown nor
    // timed.
    m_window->group().OnDownloadProgressTimerTick();
    QCOMPARE(label("标签4")->text(), QStringLiteral("已完成:%1%").arg(percent));
    // The bar is clamped while the label is not: 150 shows "150%" but a bar at 100. 标签8 is shown
    // only from 100 up.
    QCOMPARE(m_window->findChild<QProgressBar *>(QStringLiteral("进度条1"))->value(),
             std::min(percent, 100));
    QCOMPARE(label("标签8")->isVisibleTo(m_window.get()), percent >= 100);
}

void UpdateWindowTest::completionShowsTheDoneTextOnce()
{
    m_window = makeWindow({});
    m_window->statsTimer().setInterval(1000);
    m_window->progressTimer().setInterval(100);
    m_state.TotalBytes = 512345;
    m_state.DownloadedBytes = 512300;
    m_state.DownloadSeconds = 7;
    m_window->group().OnDownloadProgressTimerTick();
    // 512300/1024 is 500.2929…, shown as 500.293 at six significant digits. The seconds come
    // straight from DownloadSeconds. Reaching 100 also stops the stats timer.
    QCOMPARE(label("标签11")->text(), QStringLiteral("已下载:500.293KB 总共( 7 秒)"));
    QVERIFY(!m_window->statsTimer().isActive());
    // The thread has not returned: the fast timer keeps going, nothing is installed.
    QVERIFY(m_window->progressTimer().isActive());
    QVERIFY(!label("图片框1")->pixmap().isNull());
    m_state.DownloadedBytes = 512345;
    m_state.DownloadSeconds = 8;
    // A tick after completion, with new bytes and seconds, leaves the text as it was: the done
    // text is written only once.
    m_window->group().OnDownloadProgressTimerTick();
    QCOMPARE(label("标签11")->text(), QStringLiteral("已下载:500.293KB 总共( 7 秒)"));
    QVERIFY(!m_exitCode);
}

void UpdateWindowTest::statsTexts_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("atLastTick");
    QTest::addColumn<int>("downloaded");
    QTest::addColumn<int>("secondsBefore");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("remaining");
    // Worked: 1048576/1024 = 1024 KB, and 102400 bytes = 100 KB. The tick counts the second, so 0
    // becomes 1 and both speeds are 100 KB/s. Remaining is (1024-100)/100 = 9.24, which shows as
    // 9.
    QTest::newRow("first second") << 1048576 << 0 << 102400 << 0
                                  << QStringLiteral("文件大小:1024KB")
                                  << QStringLiteral("已下载:100KB 总共(1秒)")
                                  << QStringLiteral("下载速度:100KB/秒")
                                  << QStringLiteral("平均速度:100KB/秒")
                                  << QStringLiteral("剩余时间:9 秒");
    // 900 bytes are 0.878906 KB but 0 whole KB per second. With an average of 0 the remaining time
    // shows 0 rather than a division.
    QTest::newRow("slow, below 1 KB/s")
        << 512345 << 0 << 900 << 1 << QStringLiteral("文件大小:500.337KB")
        << QStringLiteral("已下载:0.878906KB 总共(2秒)") << QStringLiteral("下载速度:0KB/秒")
        << QStringLiteral("平均速度:0KB/秒") << QStringLiteral("剩余时间:0 秒");
    QTest::newRow("resumed: first second counts the partial file")
        << 3000000 << 0 << 2000000 << 0 << QStringLiteral("文件大小:2929.69KB")
        << QStringLiteral("已下载:1953.12KB 总共(1秒)") << QStringLiteral("下载速度:1953KB/秒")
        << QStringLiteral("平均速度:1953KB/秒") << QStringLiteral("剩余时间:0 秒");
    // The last second is (524288000-500000000)/1024 = 23718.75, shown as 23718. The average is
    // 512000/10 = 51200. Remaining is 512000 KB / 51200 = 10, showing it divides by the average,
    // not the last second.
    QTest::newRow("large") << 1048576000 << 500000000 << 524288000 << 9
                           << QStringLiteral("文件大小:1.024e+06KB")
                           << QStringLiteral("已下载:512000KB 总共(10秒)")
                           << QStringLiteral("下载速度:23718KB/秒")
                           << QStringLiteral("平均速度:51200KB/秒")
                           << QStringLiteral("剩余时间:10 秒");
}

void UpdateWindowTest::statsTexts()
{
    QFETCH(int, total);
    QFETCH(int, atLastTick);
    QFETCH(int, downloaded);
    QFETCH(int, secondsBefore);
    m_window = makeWindow({});
    m_state.TotalBytes = total;
    m_state.DownloadedBytes = downloaded;
    m_state.BytesAtLastTick = atLastTick;
    m_state.DownloadSeconds = secondsBefore;
    m_window->group().OnDownloadStatsTimerTick();
    QTEST(label("标签10")->text(), "size");
    QTEST(label("标签11")->text(), "held");
    QTEST(label("标签1")->text(), "speed");
    QTEST(label("标签3")->text(), "average");
    QTEST(label("标签9")->text(), "remaining");
    // The tick moves BytesAtLastTick to the current count and keeps the difference as the last
    // second's bytes.
    QCOMPARE(m_state.BytesAtLastTick, downloaded);
    QCOMPARE(m_state.BytesLastSecond, downloaded - atLastTick);
}

void UpdateWindowTest::kilobytesAsSixSignificantDigits_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("20") << 20480 << QStringLiteral("20");
    QTest::newRow("500.337") << 512345 << QStringLiteral("500.337");
    // 1048576000/1024 = 1024000 KB, and six significant digits give exponent form: "1.024e+06".
    QTest::newRow("1.024e+06") << 1048576000 << QStringLiteral("1.024e+06");
    QTest::newRow("0") << 0 << QStringLiteral("0");
}

void UpdateWindowTest::kilobytesAsSixSignificantDigits()
{
    QFETCH(int, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(kilobytes(bytes)), text);
}

void UpdateWindowTest::parseUpdateUrlParts()
{
    m_window = makeWindow({});
    // Splitting at every '/' keeps the empty part between "http:" and the host. The host is
    // therefore the third part and the file name the last; the local path joins the program folder
    // and file name with '/'.
    m_state.UpdateUrl = "http://up.example.com:8080/soft/zujian/rv_update.zip";
    const Text local = m_window->group().ParseUpdateUrl();
    QCOMPARE(m_state.UpdateUrlParts,
             (TextArray{"http:", "", "up.example.com:8080", "soft", "zujian", "rv_update.zip"}));
    QCOMPARE(m_state.DownloadHost, Text("up.example.com:8080"));
    QCOMPARE(m_state.DownloadFileName, Text("rv_update.zip"));
    QCOMPARE(local, textFromPath(m_program) + "/rv_update.zip");
    QCOMPARE(m_state.DownloadLocalPath, local);
}

void UpdateWindowTest::localPathShownWholeOrCut_data()
{
    QTest::addColumn<int>("pathBytes");
    QTest::addColumn<bool>("cut");
    QTest::newRow("46 bytes whole") << 46 << false;
    QTest::newRow("47 bytes cut") << 47 << true;
}

void UpdateWindowTest::localPathShownWholeOrCut()
{
    QFETCH(int, pathBytes);
    QFETCH(bool, cut);
    // A program folder whose archive path has exactly `pathBytes` bytes.
    const std::size_t folderBytes = static_cast<std::size_t>(pathBytes) - 14;
    fs::path folder = "/tmp/u";
    folder += std::string(folderBytes - folder.string().size(), 'p');
    fs::create_directories(folder);
    m_program = folder;
    m_window = makeWindow(record());
    // No archive, only a 50-byte body, so the name and target labels appear without anything to
    // install.
    m_standIn->setScenario(R"({"update": {"base": "/soft/", "size": 50}})");
    m_window->show();
    QTRY_VERIFY(m_window->group().downloadReturned());
    const QString path = QString::fromStdString(folder.string() + "/rv_update.zip");
    QCOMPARE(path.size(), pathBytes);
    // From 47 bytes on, the label keeps the first 20 characters and appends "...\\rv_update.zip".
    // 46 bytes is the longest path shown whole.
    const QString shown =
        cut ? QStringLiteral("下载到:") + path.left(20) + QStringLiteral("...\\rv_update.zip")
            : QStringLiteral("下载到:") + path;
    QTRY_COMPARE(label("标签7")->text(), shown);
    QCOMPARE(label("标签2")->text(),
             QStringLiteral("rv_update.zip (来自 127.0.0.1:%1 )").arg(m_standIn->port()));
    // 50 bytes never reach 100 %: nothing is installed and the window stays.
    QTest::qWait(300);
    QVERIFY(!m_exitCode);
    QVERIFY(fs::exists(folder / "rv_update.zip"));
    // The folder is outside m_dir, so no temporary folder removes it.
    fs::remove_all(folder);
}

void UpdateWindowTest::cancelledDownloadStopsTheDisplay()
{
    m_window = makeWindow({});
    m_window->show();
    // Puts the window into its download display first, so the checks below show the cancel undoing
    // it. Expected: both timers stopped, counters zeroed, picture and labels hidden, 按钮1 enabled,
    // no box and no end.
    m_window->group().ResetDownloadDisplay();
    m_state.TotalBytes = 1000;
    m_state.DownloadedBytes = 500;
    m_window->group().HandleDownloadResult(DownloadCancelled);
    QVERIFY(!m_window->statsTimer().isActive());
    QVERIFY(!m_window->progressTimer().isActive());
    QCOMPARE(m_state.TotalBytes.load(), 0);
    QCOMPARE(m_state.DownloadedBytes.load(), 0);
    QVERIFY(!label("图片框1")->isVisible());
    QVERIFY(!label("标签8")->isVisible());
    QVERIFY(!label("标签2")->isVisible());
    QVERIFY(m_window->findChild<QPushButton *>(QStringLiteral("按钮1"))->isEnabled());
    QVERIFY(m_boxTexts.isEmpty());
    QVERIFY(!m_exitCode);
}

// --- Against the update server ------------------------------------------------------------

void UpdateWindowTest::fullUpdateInstallsAndStartsTheVerifiedUpdater()
{
    writeArchive(false, true);
    playArchive();
    m_window = makeWindow(record());
    m_window->show();
    // The whole path (download, check, unpack, start) must finish and ask to end with 0 within 15
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    QCOMPARE(*m_exitCode, 0);
    QCOMPARE(text::readFileBytes(m_program / "Data" / "notes.txt"), ByteArray("new version"));
    QVERIFY(!fs::exists(m_program / "rv_update.zip"));
    QVERIFY(!fs::exists(m_program / "rv_update.zip.tmp"));
    // Exactly one start, of the unpacked updater. The detached process runs on its own, hence the
    // separate wait for the marker.
    QCOMPARE(m_started, std::vector<fs::path>{m_program / "rv_update.exe"});
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(m_marker), 10000);
    // The test expects the manual page and this one box, captioned 提示, even after the verified
    // start.
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
    QCOMPARE(m_boxTexts, QStringList{QStringLiteral("自动更新失败！刚刚打开的是最新版的下载网址\r\n"
                                                    "请手动下载，之后卸载旧版，安装新版")});
    QCOMPARE(m_boxCaptions, QStringList{QStringLiteral("提示")});
    QCOMPARE(label("标签8")->isVisible(), true);
    QCOMPARE(m_window->findChild<QProgressBar *>(QStringLiteral("进度条1"))->value(), 100);
    const auto requests = m_standIn->requests();
    // A single request, to the "/soft/" base joined with zujian/rv_update.zip: no retry and no
    // second download.
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(requests[0].target),
             QStringLiteral("/soft/zujian/rv_update.zip"));
}

void UpdateWindowTest::eventsAreDispatchedWhileTheArchiveIsCheckedAndUnpacked()
{
    // 16 MiB keeps checking and unpacking busy over many event-loop passes.
    const std::string big(16 * 1024 * 1024, 'u');
    QVERIFY(m_signer.writeSigned(
        m_archiveFile,
        {{"rv_update.exe", m_signer.signProgram(updaterScript(m_marker))}, {"Data/big.bin", big}}));
    playArchive();
    m_window = makeWindow(record());
    const auto staging = [this] {
        for (const auto &entry : fs::directory_iterator(m_program))
            if (entry.path().filename().string().starts_with(".update-staging-"))
                return true;
        return false;
    };
    // The install begins in the tick that stops the progress timer once the download has
    // returned, and removes the archive when it is done: a tick of the probe between the
    // two runs inside it, while the archive is checked, or unpacked into its staging folder.
    int whileChecking = 0;
    int whileUnpacking = 0;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
        // Counts only the span between the install's start (download returned, progress timer
        // stopped) and the archive's removal.
        if (!m_window->group().downloadReturned() || m_window->progressTimer().isActive() ||
            !fs::exists(m_program / "rv_update.zip"))
            return;
        // A staging folder present means unpacking; none yet means the archive is still being
        // checked.
        ++(staging() ? whileUnpacking : whileChecking);
    });
    probe.start();
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    probe.stop();
    QCOMPARE(fs::file_size(m_program / "Data" / "big.bin"), big.size());
    QCOMPARE(m_started, std::vector<fs::path>{m_program / "rv_update.exe"});
    // Both counts above zero show events were dispatched during each phase.
    QVERIFY(whileChecking > 0);
    QVERIFY(whileUnpacking > 0);
}

void UpdateWindowTest::tamperedArchiveIsNotUnpackedNorStarted()
{
    writeArchive(true, true);
    playArchive();
    m_window = makeWindow(record());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    QCOMPARE(*m_exitCode, 0);
    // Neither folder content nor updater reached the program folder, and the archive is removed
    // all the same.
    QVERIFY(!fs::exists(m_program / "Data"));
    QVERIFY(!fs::exists(m_program / "rv_update.exe"));
    QVERIFY(!fs::exists(m_program / "rv_update.zip"));
    // The install has run to its end: nothing was started.
    QVERIFY(m_started.empty());
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
    // Exactly one box, beside the opened manual page.
    QCOMPARE(m_boxTexts.size(), 1);
}

void UpdateWindowTest::archiveWithUnsignedUpdaterUnpacksButStartsNothing()
{
    writeArchive(false, false);
    playArchive();
    m_window = makeWindow(record());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    QVERIFY(fs::exists(m_program / "rv_update.exe"));
    // It was there and the check ran before the end: it refused the updater.
    QVERIFY(m_started.empty());
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
}

void UpdateWindowTest::unsignedUpdaterInTheFolderIsNotStarted()
{
    // An unsigned updater already in the program folder before the window starts.
    testing::writeExecutable(m_program / "rv_update.exe", updaterScript(m_marker));
    m_window = makeWindow(record());
    m_window->show();
    // The page opens in the updater's place only once the check has refused it.
    QTRY_COMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
    QVERIFY(m_started.empty());
    // No request: an updater in the folder is handled without any download. The window neither
    // ends nor closes.
    QVERIFY(m_standIn->requests().empty());
    QVERIFY(!m_exitCode);
    QVERIFY(m_window->isVisible());
}

void UpdateWindowTest::signedUpdaterInTheFolderIsStartedWithoutDownload()
{
    testing::writeExecutable(m_program / "rv_update.exe",
                             m_signer.signProgram(updaterScript(m_marker)));
    m_window = makeWindow(record());
    m_window->show();
    // The marker proves the signed local updater ran. No page is opened, no request is made and no
    // end is asked.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(m_marker), 10000);
    QCOMPARE(m_started, std::vector<fs::path>{m_program / "rv_update.exe"});
    QVERIFY(m_openedUrls.isEmpty());
    QVERIFY(m_standIn->requests().empty());
    QVERIFY(!m_exitCode);
}

void UpdateWindowTest::failedDownloadTellsTheUserAndEnds()
{
    // A 5000-byte body set to drop after 100 bytes. Expected: one box captioned 信息提示:, the manual
    // page, an end with 0, and neither the archive nor its .tmp left.
    m_standIn->setScenario(R"({"update": {"base": "/soft/", "size": 5000, "drop_after": 100}})");
    m_window = makeWindow(record());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    QCOMPARE(*m_exitCode, 0);
    QCOMPARE(m_boxTexts, QStringList{QStringLiteral("下载失败!请手动下载更新")});
    QCOMPARE(m_boxCaptions, QStringList{QStringLiteral("信息提示:")});
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
    QVERIFY(!fs::exists(m_program / "rv_update.zip"));
    QVERIFY(!fs::exists(m_program / "rv_update.zip.tmp"));
}

void UpdateWindowTest::downloadedArchiveThatIsGoneInstallsNothing()
{
    writeArchive(false, true);
    playArchive();
    m_window = makeWindow(record());
    m_window->show();
    // The created event that the show queued starts the download. While this thread waits
    // here no tick of the progress timer can run: the archive is taken away between the
    // download's return and the tick that would install it.
    QCoreApplication::sendPostedEvents(m_window.get(), QEvent::MetaCall);
    QVERIFY(m_window->progressTimer().isActive());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Sleeping without processing events keeps the progress timer from ticking. QTRY macros would
    // process events and let the install tick run too early.
    while (!m_window->group().downloadReturned() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QVERIFY(m_window->group().downloadReturned());
    // It stood there: the download ended well.
    QVERIFY(fs::remove(m_program / "rv_update.zip"));

    // Once events flow again, the tick finds the download returned and the archive gone.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->progressTimer().isActive(), 15000);
    QVERIFY(label("标签8")->isVisible());
    QCOMPARE(label("标签8")->text(), QStringLiteral("下载成功"));
    QCOMPARE(m_window->findChild<QProgressBar *>(QStringLiteral("进度条1"))->value(), 100);
    QVERIFY(!m_window->statsTimer().isActive());
    // Nothing unpacked, started, opened or said; the window stays for the user to close.
    QVERIFY(!fs::exists(m_program / "rv_update.exe"));
    QVERIFY(!fs::exists(m_program / "Data"));
    QVERIFY(m_started.empty());
    QVERIFY(m_openedUrls.isEmpty());
    QVERIFY(m_boxTexts.isEmpty());
    QVERIFY(!m_exitCode);
    QVERIFY(m_window->isVisible());
}

void UpdateWindowTest::recordWithFewerThanNineFieldsStartsNothing()
{
    // Eight fields, the ninth missing. qWait lets queued events run, yet no download starts and
    // the target label stays bare.
    m_window = makeWindow("131|1|http://127.0.0.1:1/|soft/|x|y|z|1");
    m_window->show();
    QTest::qWait(200);
    QVERIFY(!m_window->progressTimer().isActive());
    QCOMPARE(label("标签7")->text(), QStringLiteral("下载到:"));
    QVERIFY(m_boxTexts.isEmpty());
    QVERIFY(!m_exitCode);
}

void UpdateWindowTest::addressWithoutHostIsAConnectFailure()
{
    // "nohost" has no host part after splitting. The test expects the same box and page as a
    // failed download.
    m_window = makeWindow("131|1|nohost||x|y|z|1|" + ManualPage.toStdString());
    m_window->show();
    QTRY_VERIFY(m_exitCode.has_value());
    QCOMPARE(m_boxTexts, QStringList{QStringLiteral("下载失败!请手动下载更新")});
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
}

void UpdateWindowTest::closingMidDownloadKeepsThePartialFileForTheNextStart()
{
    writeArchive(false, true);
    // A padded archive is still the archive: the comment is read from its end, so the
    // pad goes in a stored entry signed with the rest.
    const std::string script = updaterScript(m_marker);
    // A fixed seed gives the same pad on every run. Random bytes do not compress, so the archive
    // stays around 300000 bytes and the download spans many drips.
    std::mt19937 random(12345);
    std::string pad(300000, '\0');
    for (char &byte : pad)
        byte = static_cast<char>(random());
    QVERIFY(m_signer.writeSigned(
        m_archiveFile, {{"rv_update.exe", m_signer.signProgram(script)}, {"Data/pad.bin", pad}}));
    const auto archiveSize = static_cast<long long>(fs::file_size(m_archiveFile));
    // 8192 bytes every 20 ms, so the window can be caught partway through the download.
    m_standIn->setScenario(Json{
        {"update",
         {{"base", "/soft/"},
          {"archive", m_archiveFile.string()},
          {"drip_bytes", 8192},
          {"drip_ms", 20}}}}.dump());
    m_window = makeWindow(record());
    m_window->show();
    // The download thread writes DownloadedBytes, so it is read atomically with load.
    QTRY_VERIFY_WITH_TIMEOUT(m_state.DownloadedBytes.load() > 30000, 10000);
    m_window->close();
    m_window.reset();
    const fs::path partial = m_program / "rv_update.zip.tmp";
    QVERIFY(fs::exists(partial));
    const auto kept = static_cast<long long>(fs::file_size(partial));
    // The .tmp is kept, strictly between empty and the full archive size.
    QVERIFY(kept > 0 && kept < archiveSize);
    QVERIFY(m_boxTexts.isEmpty());
    QVERIFY(!m_exitCode);

    // The next start resumes from the partial file's size and installs.
    playArchive();
    // playArchive replaces the drip scenario, and m_state is reset. Only the partial file carries
    // over to the second window.
    m_state = {};
    m_window = makeWindow(record());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    const auto records = m_standIn->records("update");
    QVERIFY(!records.empty());
    // The last request asked to resume at exactly the kept size, and the server answered 206
    // Partial Content.
    QCOMPARE(Json::parse(records.back())["range"].get<long long>(), kept);
    QCOMPARE(Json::parse(records.back())["status"].get<int>(), 206);
    QCOMPARE(text::readFileBytes(m_program / "Data" / "pad.bin"), pad);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(m_marker), 10000);
}

void UpdateWindowTest::modalWindowReadsTheNoticeAnewAndReturnsWhenClosed()
{
    int reads = 0;
    UpdateNoticeSource notice;
    notice.cachedRecord = [] { return Text(); };
    notice.readNotice = [&reads] {
        ++reads;
        return TextArray{"131", "1"};
    };
    bool closed = false;
    // Runs while showUpdateWindowModal blocks in its own loop. It closes the active modal widget,
    // noting whether its title is the update window's.
    QTimer::singleShot(200, this, [&closed] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            closed = modal->windowTitle() == QStringLiteral("软件正在更新..请稍等...");
            modal->close();
        }
    });
    showUpdateWindowModal(nullptr, m_state, m_settings, notice);
    QVERIFY(closed);
    QCOMPARE(reads, 1);
    // Exactly one notice read, and its fields are stored. With just two fields, no request reaches
    // the server.
    QCOMPARE(m_state.UpdateNoticeFields, (TextArray{"131", "1"}));
    QVERIFY(m_standIn->requests().empty());
}

void UpdateWindowTest::archiveNamingOneFileTwiceLeavesTheProgramFolderOld()
{
    // Signed, but naming one file twice: nothing of it is put in place.
    std::ofstream(m_program / "readme.txt") << "old readme";
    QVERIFY(m_signer.writeSigned(m_archiveFile,
                                 {{"rv_update.exe", m_signer.signProgram(updaterScript(m_marker))},
                                  {"readme.txt", "new readme"},
                                  {"Data/notes.txt", "first"},
                                  {"Data\\notes.txt", "second"}}));
    playArchive();
    m_window = makeWindow(record());
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_exitCode.has_value(), 15000);
    QCOMPARE(text::readFileBytes(m_program / "readme.txt"), ByteArray("old readme"));
    QVERIFY(!fs::exists(m_program / "rv_update.exe"));
    QVERIFY(!fs::exists(m_program / "Data"));
    QVERIFY(!fs::exists(m_program / "rv_update.zip"));
    // The refused install leaves no staging folder behind.
    QVERIFY(stagingFolders(m_program).empty());
    QVERIFY(m_started.empty());
    QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(ManualPage)});
    QCOMPARE(m_boxTexts.size(), 1);
}

void UpdateWindowTest::endDuringTheInstallLeavesNoStagingFolder()
{
    std::ofstream(m_program / "readme.txt") << "old readme";
    // 4 MiB of seeded random bytes, so unpacking big.bin takes long enough for the child's probe
    // to see it.
    std::string big(4 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char &c : big)
        c = static_cast<char>(random());
    QVERIFY(m_signer.writeSigned(m_archiveFile,
                                 {{"rv_update.exe", m_signer.signProgram(updaterScript(m_marker))},
                                  {"readme.txt", "new readme"},
                                  {"Data/big.bin", big}}));
    playArchive();
    QProcess child;
    // Starts this same test binary. main hands these three arguments (program folder, record, key)
    // to endDuringInstall.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--end-during-install"), QString::fromStdString(m_program.string()),
                 QString::fromStdString(record()),
                 QString::fromStdString(m_signer.publicKeyHex())});
    // Waits for the child and gathers its exit code and output lines.
    const testing::ChildOutcome outcome = testing::awaitChild(child);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.lines, QStringList{QStringLiteral("ending during the install")});
    QVERIFY(stagingFolders(m_program).empty());
    // Nothing of the archive was put in place; the download stays for the next start.
    QCOMPARE(text::readFileBytes(m_program / "readme.txt"), ByteArray("old readme"));
    QVERIFY(!fs::exists(m_program / "rv_update.exe"));
    QVERIFY(!fs::exists(m_program / "Data"));
    // No marker: the updater never ran.
    QVERIFY(!fs::exists(m_marker));
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // The child mode needs the flag plus three arguments. QApplication is built first because both
    // modes need it.
    if (argc >= 5 && std::strcmp(argv[1], "--end-during-install") == 0)
        return endDuringInstall(argv[2], argv[3], argv[4]);
    UpdateWindowTest test;
    // Records this source's folder so Qt Test can locate test data relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "update_window_qtest.moc"
