/*
 * Downloads the update archive on a worker thread, shows its progress through the update window's
 * two timers, and installs it only after a signature check. On creation the window reads the
 * notice record and needs at least nine fields. It then either hands over to an updater already in
 * the program directory, or builds the archive address and starts the download. The thread works
 * on copies of the address and directory and reaches the window only through posted calls, which
 * are dropped once the window closes. When the progress timer sees 100 % and a returned download,
 * it unpacks the archive, starts the updater at most once, and ends the program.
 */
#include "cloner/update.h"

#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/code_signature.h"
#include "platform/gbk_path.h"
#include "platform/zip.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "ui_update_window.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMovie>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcUpdate, "tessarine.update", QtWarningMsg)

namespace tess {

namespace fs = std::filesystem;

namespace {

Text directoryText(const fs::path &directory)
{
    return textFromPath(directory);
}

// One counter is shared by every Update object, so each download thread gets a new, increasing id.
// The first id handed out is 1.
std::atomic<std::int32_t> &threadIdCounter()
{
    static std::atomic<std::int32_t> counter = 0;
    return counter;
}

} // namespace

// The byte count is turned into a kilobyte fraction before formatting. For example, 2048 bytes
// become 2 and 1536 bytes become 1.5.
Text kilobytes(std::int32_t bytes)
{
    return text::fromFloat(static_cast<float>(static_cast<double>(bytes) / 1024.0));
}

UpdateUrlParts parseUpdateUrl(const Text &updateUrl, const Text &programDirectory)
{
    UpdateUrlParts out;
    out.parts = text::split(updateUrl, "/");
    // With fewer than three parts the host stays empty. With no parts the file name stays empty
    // too, and the local path ends in a bare separator.
    if (out.parts.size() > 2)
        out.host = out.parts[2];
    if (!out.parts.empty())
        out.fileName = out.parts.back();
    // The program directory's own separator joins the two.
    out.localPath = programDirectory + "/" + out.fileName;
    return out;
}

bool startDetachedProgram(const fs::path &program, const fs::path &directory)
{
    // The program gets no arguments and runs with `directory` as its working directory. Both paths
    // are passed as UTF-16, so non-ASCII directory names carry over.
    return QProcess::startDetached(QString::fromStdU16String(program.u16string()), {},
                                   QString::fromStdU16String(directory.u16string()));
}

UpdaterStart startUpdaterIfVerified(const fs::path &directory, const Settings &settings,
                                    const ProgramStarter &start)
{
    // The result is Missing when the file is absent or its existence can't be checked, Refused
    // when the signature fails, and otherwise whatever `start` reports.
    const fs::path updater = directory / std::string(UpdaterFileName);
    std::error_code error;
    if (!fs::exists(updater, error))
        return UpdaterStart::Missing;
    if (!signature::verifySignedFile(updater, settings.PublisherKey)) {
        qCWarning(lcUpdate) << "the updater does not carry the publisher's signature";
        return UpdaterStart::Refused;
    }
    // Unpacked from an archive, it carries no execute right yet; it has just been
    // verified as the maker's program.
    fs::permissions(updater, fs::perms::owner_exec, fs::perm_options::add, error);
    // Any error from adding the execute right is left in `error`; the outcome rests on what
    // `start` returns.
    return start(updater, directory) ? UpdaterStart::Started : UpdaterStart::Failed;
}

namespace {

// A run hands over to the updater once: the update window that found or installed it and
// the start-up check after that window both come here.
UpdaterStart startUpdaterOnce(ClonerState &state, const fs::path &directory,
                              const Settings &settings,
                              const ProgramStarter &start = startDetachedProgram)
{
    // A repeat call in the same run reports Started without checking or starting again. Only a
    // real Started sets the flag, so a Missing, Refused or Failed attempt can be tried again
    // later.
    if (state.UpdaterStarted) {
        return UpdaterStart::Started;
    }
    const UpdaterStart started = startUpdaterIfVerified(directory, settings, start);
    state.UpdaterStarted = started == UpdaterStart::Started;
    return started;
}

} // namespace

UpdaterStart StartVerifiedUpdater(ClonerState &state, const Settings &settings)
{
    // This uses the real program directory and the default starter. The manual page opens only for
    // a refused updater, and only when the notice supplied a page.
    const UpdaterStart started = startUpdaterOnce(state, ui::programDirectoryPath(), settings);
    if (started == UpdaterStart::Refused && !state.ManualDownloadPage.empty())
        ui::openAddress(toQString(state.ManualDownloadPage));
    return started;
}

Update::Update(UpdateUnits &units, ClonerState &state, const Settings &settings,
               UpdateNoticeSource notice, UpdateEnvironment environment)
    : m_units(units), m_state(state), m_settings(settings), m_notice(std::move(notice)),
      m_environment(std::move(environment))
{
}

// Stops and joins the thread in case the window did not, so the thread never outlives the members
// it uses.
Update::~Update()
{
    stopDownload();
}

// Every call from the download thread into the window goes through here. Each posted lambda holds
// its own share of m_alive, so the flag outlives this object.
void Update::postToWindow(std::function<void()> function)
{
    // Dropped when the window has gone by the time the user-interface thread runs it.
    ui::postToUiThread([alive = m_alive, function = std::move(function)] {
        if (alive->load())
            function();
    });
}

void Update::setLabel(QWidget *label, const Text &gbk)
{
    ui::assertUiThread();
    // Each unit passed here must be a QLabel, because static_cast does no check.
    static_cast<QLabel *>(label)->setText(toQString(gbk));
}

void Update::OnUpdateWindowCreated()
{
    // A non-empty cached record is used first and split on "|". Otherwise readNotice supplies the
    // fields. A missing function on either side counts as no record.
    const Text cached = m_notice.cachedRecord ? m_notice.cachedRecord() : Text();
    if (!cached.empty())
        m_state.UpdateNoticeFields = text::split(cached, "|");
    else
        m_state.UpdateNoticeFields = m_notice.readNotice ? m_notice.readNotice() : TextArray();
    // Field 8, the manual download page, is the highest field used. With fewer than nine fields
    // the window stays idle, with no download and no message.
    if (m_state.UpdateNoticeFields.size() < 9)
        return;
    m_state.ManualDownloadPage = m_state.UpdateNoticeFields[8];
    std::error_code error;
    // A failed existence check counts as absent, so it leads to a download rather than an updater
    // start.
    if (fs::exists(m_environment.programDirectory / std::string(UpdaterFileName), error)) {
        if (startUpdaterOnce(m_state, m_environment.programDirectory, m_settings,
                             m_environment.startProgram) == UpdaterStart::Refused &&
            !m_state.ManualDownloadPage.empty())
            ui::openAddress(toQString(m_state.ManualDownloadPage));
        return;
    }
    m_state.UpdateUrl = m_state.UpdateNoticeFields[2] + m_state.UpdateNoticeFields[3] + "zujian/" +
                        std::string(ArchiveFileName);
    StartUpdateDownload();
}

void Update::StartUpdateDownload()
{
    ParseUpdateUrl();
    // The host sits at part 2, so at least three parts are needed. A shorter address takes the
    // failure path, which opens the manual page and ends the program.
    if (m_state.UpdateUrlParts.size() < 3) {
        HandleDownloadResult(ConnectFailed);
        return;
    }
    ResetDownloadDisplay();
    // Parameter 0 is passed through unused. A startFlag of 1 lets the thread begin at once, and
    // its new id is stored in the state.
    StartDownloadThread(0, 1, m_state.DownloadThreadId);
}

Text Update::ParseUpdateUrl()
{
    UpdateUrlParts parsed =
        parseUpdateUrl(m_state.UpdateUrl, directoryText(m_environment.programDirectory));
    m_state.UpdateUrlParts = std::move(parsed.parts);
    m_state.DownloadHost = std::move(parsed.host);
    m_state.DownloadFileName = std::move(parsed.fileName);
    m_state.DownloadLocalPath = std::move(parsed.localPath);
    return m_state.DownloadLocalPath;
}

void Update::ResetDownloadDisplay()
{
    Ui::UpdateWindow &ui = m_units.ui;
    // Statistics update every second and progress every tenth of a second. The counters below are
    // zeroed so the first ticks of a new download start from nothing.
    m_units.statsTimer.setInterval(1000);
    m_units.progressTimer.setInterval(100);
    ui.图片框1->setMovie(&m_units.animation);
    m_units.animation.start();
    ui.图片框1->setVisible(true);
    ui.标签8->setVisible(false);
    m_state.DownloadSeconds = 0;
    m_state.BytesAtLastTick = 0;
    m_state.BytesLastSecond = 0;
    m_state.TotalBytes = 0;
    m_state.DownloadedBytes = 0;
    ui.进度条1->setValue(0);
    // Cleared so the switch-over at 100 % runs again for this download.
    m_completionShown = false;
}

void Update::StartDownloadThread(int parameter, int startFlag, std::int32_t &threadId)
{
    // A thread that is still running keeps its place, and the call does nothing. A finished thread
    // must be joined first, because assigning over a joinable std::thread calls std::terminate.
    if (m_thread.joinable()) {
        // Only a download that has returned is replaced.
        if (!m_threadDone)
            return;
        m_thread.join();
    }
    // These are copied here on the user-interface thread, so the download thread never reads the
    // state's texts while the window may be changing them.
    m_threadUrl = m_state.UpdateUrl;
    m_threadDirectory = directoryText(m_environment.programDirectory);
    m_returned = false;
    m_threadDone = false;
    // With any other flag, the thread waits in 10 ms sleeps until resumeDownloadThread or
    // stopDownload sets a flag it checks.
    m_released = startFlag == 1;
    threadId = ++threadIdCounter();
    m_thread = std::thread([this, parameter] {
        while (!m_released && !m_closing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!m_closing)
            DownloadThreadEntry(parameter);
        // Set on both paths, including when closing skipped the download, so the wait loop in
        // stopDownload can end.
        m_threadDone = true;
    });
}

void Update::resumeDownloadThread()
{
    m_released = true;
}

void Update::DownloadThreadEntry(int)
{
    DownloadUpdate();
}

void Update::DownloadUpdate()
{
    const UpdateUrlParts parsed = parseUpdateUrl(m_threadUrl, m_threadDirectory);
    const Text &path = parsed.localPath;
    // A path of 47 or more characters (as Text counts them) is shown as its first 20, then "...\"
    // and the file name.
    const Text shown = static_cast<int>(path.size()) >= 47
                           ? "下载到:"_gbk + text::left(path, 20) + "...\\" + parsed.fileName
                           : "下载到:"_gbk + path;
    const Text source = parsed.fileName + " (来自 "_gbk + parsed.host + " )";
    // The texts are captured by value. Writing DownloadPathShown inside the posted call keeps that
    // state write on the user-interface thread.
    postToWindow([this, path, shown, source] {
        m_state.DownloadPathShown = path;
        setLabel(m_units.ui.标签7, shown);
        setLabel(m_units.ui.标签2, source);
    });
    // This blocks the thread until the transfer ends. Meanwhile it writes the two byte counters
    // that the timers read.
    const DownloadResult result =
        HttpDownloadFile(m_threadUrl, path, m_state.TotalBytes, m_state.DownloadedBytes, false,
                         UpdateFlushThreshold);
    // The result is stored before m_returned is set, so a progress tick that sees m_returned also
    // sees the matching result.
    m_result = result;
    m_returned = true;
    // Once the window is closing, no result is posted. Calls already posted are dropped by the
    // alive flag.
    if (!m_closing)
        postToWindow([this, result] { HandleDownloadResult(result); });
}

void Update::HandleDownloadResult(DownloadResult result)
{
    // Success does nothing here, because the progress timer notices completion and installs.
    if (result == DownloadOk)
        return;
    Ui::UpdateWindow &ui = m_units.ui;
    // A cancel stops both timers and returns the window to its idle look, with 按钮1 enabled again.
    if (result == DownloadCancelled) {
        m_units.statsTimer.setInterval(0);
        m_units.progressTimer.setInterval(0);
        m_state.BytesAtLastTick = 0;
        m_state.BytesLastSecond = 0;
        m_state.TotalBytes = 0;
        m_state.DownloadedBytes = 0;
        ui.进度条1->setValue(0);
        ui.图片框1->setVisible(false);
        ui.标签8->setVisible(false);
        ui.标签2->setVisible(false);
        ui.按钮1->setEnabled(true);
        return;
    }
    // Every other result shows a message, opens the manual page and ends the program through the
    // environment, which tests can replace.
    ui::messageBox(toQString("下载失败!请手动下载更新"_gbk), toQString("信息提示:"_gbk),
                   ui::StyleExclamation);
    ui::openAddress(toQString(m_state.ManualDownloadPage));
    m_environment.endProgram(0);
}

void Update::OnDownloadStatsTimerTick()
{
    Ui::UpdateWindow &ui = m_units.ui;
    // The counters are read once into locals, so all figures on this tick agree even while the
    // thread keeps writing.
    const std::int32_t total = m_state.TotalBytes;
    const std::int32_t downloaded = m_state.DownloadedBytes;
    m_state.DownloadSeconds += 1;
    m_state.BytesLastSecond = downloaded - m_state.BytesAtLastTick;
    m_state.BytesAtLastTick = downloaded;
    const std::int32_t seconds = m_state.DownloadSeconds;
    // This is the average in whole KB per second over the whole run. For example, 51200 bytes
    // after 10 seconds gives 5.
    const auto average = static_cast<std::int64_t>(
        std::floor(static_cast<double>(downloaded) / 1024.0 / static_cast<double>(seconds)));
    // Remaining seconds are the bytes left divided by the average, then by 1024. For example,
    // 102400 bytes left at an average of 5 gives 20480, then 20. An average of 0 shows 0 instead
    // of dividing by zero.
    const std::int64_t remaining =
        average == 0 ? 0
                     : static_cast<std::int64_t>(
                           std::floor(std::floor(static_cast<double>(total - downloaded) /
                                                 static_cast<double>(average)) /
                                      1024.0));
    // The speed over the last second, as the growth since the previous tick, floored to whole KB.
    const auto lastSecond = static_cast<std::int64_t>(
        std::floor(static_cast<double>(m_state.BytesLastSecond) / 1024.0));
    setLabel(ui.标签10, "文件大小:"_gbk + kilobytes(total) + "KB");
    setLabel(ui.标签11, "已下载:"_gbk + kilobytes(downloaded) + "KB 总共("_gbk +
                            text::fromInteger(seconds) + "秒)"_gbk);
    setLabel(ui.标签1, "下载速度:"_gbk + text::fromInteger(lastSecond) + "KB/秒"_gbk);
    setLabel(ui.标签3, "平均速度:"_gbk + text::fromInteger(average) + "KB/秒"_gbk);
    setLabel(ui.标签9, "剩余时间:"_gbk + text::fromInteger(remaining) + " 秒"_gbk);
}

void Update::OnDownloadProgressTimerTick()
{
    Ui::UpdateWindow &ui = m_units.ui;
    // Integer percent uses a hundredth of the total as its step. For example, a total of 1000000
    // gives a step of 10000, so 250000 bytes read as 25. Any total under 100 bytes, including an
    // unknown 0, reads 0 %.
    const std::int32_t step = m_state.TotalBytes / 100;
    const std::int32_t percent = step > 0 ? m_state.DownloadedBytes / step : 0;
    setLabel(ui.标签4, "已完成:"_gbk + text::fromInteger(percent) + "%");
    // The bar holds 0 to 100; past 100 it stays full.
    ui.进度条1->setValue(std::min(percent, 100));
    if (percent < 100)
        return;
    // The swap to the done icon happens once per download, even though this timer keeps ticking
    // until the thread returns.
    if (!m_completionShown) {
        m_completionShown = true;
        setLabel(ui.标签11, "已下载:"_gbk + kilobytes(m_state.DownloadedBytes) + "KB 总共( "_gbk +
                                text::fromInteger(m_state.DownloadSeconds) + " 秒)"_gbk);
        m_units.animation.stop();
        ui.图片框1->setMovie(nullptr);
        ui.图片框1->setPixmap(m_units.doneIcon);
        ui.标签8->setVisible(true);
        m_units.statsTimer.setInterval(0);
    }
    // 100 % can show before the download has returned. The timer keeps running until it has, so
    // the install waits for the final result.
    if (!m_returned)
        return;
    m_units.progressTimer.setInterval(0);
    std::error_code error;
    // The install runs only after a successful download, only once, and only when the archive is
    // in the program directory.
    if (m_result == DownloadOk && !m_installed &&
        fs::exists(m_environment.programDirectory / std::string(ArchiveFileName), error))
        Install();
}

void Update::Install()
{
    m_installed = true;
    const fs::path archive = pathFromText(m_state.DownloadLocalPath);
    // Nothing downloaded lands in the program directory, or runs, unless the maker signed it.
    // Checking and unpacking a large archive takes seconds: the window keeps handling its
    // events between blocks, and m_installed keeps anything they run from installing again.
    const zip::UnpackResult unpacked =
        zip::unpackVerified(archive, m_environment.programDirectory, m_settings.PublisherKey,
                            [](std::size_t) { ui::processPendingEvents(); });
    if (unpacked != zip::UnpackResult::Ok)
        qCWarning(lcUpdate) << "the update archive was not unpacked:" << static_cast<int>(unpacked);
    std::error_code error;
    // The archive is removed whether or not unpacking worked, and any failure to remove it is left
    // in `error`.
    fs::remove(archive, error);
    // The updater is started only after a verified unpack, and at most once per run.
    if (unpacked == zip::UnpackResult::Ok)
        startUpdaterOnce(m_state, m_environment.programDirectory, m_settings,
                         m_environment.startProgram);
    // Every path through here opens the manual page, shows the message and then ends the program.
    ui::openAddress(toQString(m_state.ManualDownloadPage));
    ui::messageBox(
        toQString(
            "自动更新失败！刚刚打开的是最新版的下载网址\r\n请手动下载，之后卸载旧版，安装新版"_gbk),
        toQString("提示"_gbk), ui::StyleExclamation);
    m_environment.endProgram(0);
}

void Update::stopDownload()
{
    // m_closing keeps a held thread from downloading and stops its result being posted. Clearing
    // m_alive drops calls that are already posted.
    m_closing = true;
    m_alive->store(false);
    // Both timers stop before the wait, so no tick reads the counters or starts an install during
    // it.
    m_units.statsTimer.setInterval(0);
    m_units.progressTimer.setInterval(0);
    if (!m_thread.joinable())
        return;
    // The download never waits on this thread, so it ends once its connection is shut;
    // a download that had not reached its connection yet is caught on a later round.
    while (!m_threadDone) {
        CancelDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // By now m_threadDone is set, so this join does not block for long.
    m_thread.join();
}

} // namespace tess
