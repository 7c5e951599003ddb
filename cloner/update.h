// The update window's handlers: the download of the update archive on a thread of its
// own, its progress display, and the verified install.
#pragma once

#include "cloner/update_entry.h"
#include "platform/framework_ui.h"
#include "toolkit/http_download.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

class QMovie;
class QPixmap;

namespace Ui {
class UpdateWindow;
}

namespace tess {

struct ClonerState;
struct Settings;

// The units of UpdateWindow's template and the faceless ones it adds.
struct UpdateUnits
{
    Ui::UpdateWindow &ui;
    QWidget &window;
    ui::TimerUnit &statsTimer;    // 时钟1
    ui::TimerUnit &progressTimer; // 时钟2
    QMovie &animation;            // the download animation of 图片框1
    const QPixmap &doneIcon;      // shown in 图片框1 at 100 %
};

// Starts `program` in `directory` without waiting for it, as a program (no shell); false
// when it could not be started.
using ProgramStarter = std::function<bool(const std::filesystem::path &program,
                                          const std::filesystem::path &directory)>;
bool startDetachedProgram(const std::filesystem::path &program,
                          const std::filesystem::path &directory);

// What the window reaches outside itself; tests put their own in.
struct UpdateEnvironment
{
    std::filesystem::path programDirectory = ui::programDirectoryPath();
    std::function<void(int)> endProgram = ui::endProgram;
    ProgramStarter startProgram = startDetachedProgram;
};

// The address parts of `UpdateUrl` (ParseUpdateUrl without touching the state).
struct UpdateUrlParts
{
    TextArray parts;
    Text host;
    Text fileName;
    Text localPath;
};
UpdateUrlParts parseUpdateUrl(const Text &updateUrl, const Text &programDirectory);

// The texts the timers write, exposed for tests: KB(n) and the remaining time.
Text kilobytes(std::int32_t bytes);

// The name of the updater in the program directory, and of the archive.
inline constexpr std::string_view UpdaterFileName = "rv_update.exe";
inline constexpr std::string_view ArchiveFileName = "rv_update.zip";
inline constexpr std::int32_t UpdateFlushThreshold = 20480;

// The updater check against `directory`; opens nothing. Only an updater that verifies
// reaches `start`.
UpdaterStart startUpdaterIfVerified(const std::filesystem::path &directory,
                                    const Settings &settings,
                                    const ProgramStarter &start = startDetachedProgram);

class Update
{
public:
    Update(UpdateUnits &units, ClonerState &state, const Settings &settings,
           UpdateNoticeSource notice, UpdateEnvironment environment = {});
    ~Update();
    Update(const Update &) = delete;
    Update &operator=(const Update &) = delete;

    void OnUpdateWindowCreated();
    void StartUpdateDownload();
    Text ParseUpdateUrl();
    void ResetDownloadDisplay();
    // Starts `DownloadThreadEntry(parameter)`; at once when `startFlag` is 1, else held
    // until resumeDownloadThread(). The thread's id goes to `threadId`.
    void StartDownloadThread(int parameter, int startFlag, std::int32_t &threadId);
    void resumeDownloadThread();
    void DownloadThreadEntry(int parameter);
    void DownloadUpdate();
    void HandleDownloadResult(DownloadResult result);
    void OnDownloadStatsTimerTick();
    void OnDownloadProgressTimerTick();

    // The window is closing: a running download is stopped (its partial file kept) and
    // its thread joined, so nothing it uses is released under it.
    void stopDownload();

    bool downloadReturned() const { return m_returned.load(); }

private:
    void Install();
    void postToWindow(std::function<void()> function);
    void setLabel(QWidget *label, const Text &gbk);

    UpdateUnits &m_units;
    ClonerState &m_state;
    const Settings &m_settings;
    const UpdateNoticeSource m_notice;
    const UpdateEnvironment m_environment;

    std::thread m_thread;
    // Read by calls posted to the user-interface thread; false once the window closes.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // Copies the download thread takes when it starts.
    Text m_threadUrl;
    Text m_threadDirectory;
    std::atomic<bool> m_released = false;
    std::atomic<bool> m_returned = false;
    std::atomic<bool> m_threadDone = false;
    std::atomic<bool> m_closing = false;
    std::atomic<std::int32_t> m_result = DownloadOk;
    bool m_completionShown = false;
    bool m_installed = false;
};

} // namespace tess
