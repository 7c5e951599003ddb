#include "platform/framework_ui.h"

#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/message_box.h"
#include "platform/program_end.h"
#include "platform/thread_sanitizer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFont>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tess::ui {

Q_LOGGING_CATEGORY(lcFramework, "tessarine.framework", QtWarningMsg)

namespace {

class UiThreadDispatcher;

// Work handed to the user-interface thread. One lock guards the queue and the object
// that drains it, so the hand-over is visible to thread checkers too, not only to Qt's
// event queue.
std::mutex uiJobsMutex;
std::deque<std::function<void()>> uiJobs;
UiThreadDispatcher *uiDispatcher = nullptr;

// Lives on the user-interface thread as a child of the application; every posted event
// drains the queue there.
class UiThreadDispatcher : public QObject
{
public:
    using QObject::QObject;
    UiThreadDispatcher(const UiThreadDispatcher &) = delete;
    UiThreadDispatcher &operator=(const UiThreadDispatcher &) = delete;

    ~UiThreadDispatcher() override
    {
        const std::scoped_lock lock(uiJobsMutex);
        if (uiDispatcher == this) {
            uiDispatcher = nullptr;
            uiJobs.clear(); // the application is going: nothing runs them any more
        }
    }

protected:
    void customEvent(QEvent * /*event*/) override
    {
        for (;;) {
            std::function<void()> job;
            {
                const std::scoped_lock lock(uiJobsMutex);
                if (uiJobs.empty()) {
                    return;
                }
                job = std::move(uiJobs.front());
                uiJobs.pop_front();
            }
            job();
        }
    }
};

// The threads that startThread starts. They are joined when the application goes, once
// the end has woken their waits and abandoned their requests, so none outlives it.
class WorkerThreads
{
public:
    bool start(std::function<void()> routine)
    {
        const std::scoped_lock lock(m_mutex);
        if (m_closed) {
            return false;
        }
        reapFinishedLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([routine = std::move(routine), done] {
                routine();
                done->store(true);
            });
            m_workers.push_back({std::move(thread), std::move(done)});
        } catch (const std::system_error &) {
            return false; // no thread to be had
        }
        return true;
    }

    // Refuses further threads and waits for the running ones.
    void closeAndJoin()
    {
        std::vector<Worker> workers;
        {
            const std::scoped_lock lock(m_mutex);
            m_closed = true;
            workers.swap(m_workers);
        }
        for (Worker &worker : workers) {
            worker.thread.join();
        }
    }

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reapFinishedLocked()
    {
        std::erase_if(m_workers, [](Worker &worker) {
            if (!worker.done->load()) {
                return false;
            }
            worker.thread.join(); // its routine has returned: this does not wait
            return true;
        });
    }

    std::mutex m_mutex;
    std::vector<Worker> m_workers;
    bool m_closed = false;
};

WorkerThreads &workerThreads()
{
    static WorkerThreads threads;
    return threads;
}

// The application is going: nothing runs handed-over work any more, so it is dropped
// (a worker waiting on it returns), the end begins, and the workers are joined.
void closeUiThreadHandOver()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::scoped_lock lock(uiJobsMutex);
        uiDispatcher = nullptr;
        dropped.swap(uiJobs);
    }
    dropped.clear();
    program_end::begin();
    workerThreads().closeAndJoin();
}

// Makes the dispatcher on the user-interface thread, once per application. A worker
// never makes it: that would create an object on the worker and change the
// application's children off its thread.
void makeDispatcher()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return;
    }
    const std::scoped_lock lock(uiJobsMutex);
    if (uiDispatcher == nullptr) {
        uiDispatcher = new UiThreadDispatcher(application); // the application owns it
        qAddPostRoutine(closeUiThreadHandOver);
    }
}

// Every application gets its dispatcher while it is constructed, before any worker can
// hand work over, even where the framework's start is not run (test programs).
Q_COREAPP_STARTUP_FUNCTION(makeDispatcher)

// False when the work was dropped: the program is ending (the end's own work excepted)
// or the application has gone, and no loop would run it.
bool postJob(std::function<void()> job, bool partOfTheEnd = false)
{
    const std::scoped_lock lock(uiJobsMutex);
    if (uiDispatcher == nullptr || (program_end::begun() && !partOfTheEnd)) {
        qCDebug(lcFramework, "work handed to the user-interface thread after the end: dropped");
        return false;
    }
    uiJobs.push_back(std::move(job));
    // Posted under the lock, so the dispatcher cannot go between the check and the post;
    // Qt takes the event over.
    const UncheckedByThreadSanitizer postedUnderQtsLock;
    QCoreApplication::postEvent(uiDispatcher, new QEvent(QEvent::User));
    return true;
}

std::mutex exitRoutineMutex;
std::function<void()> exitRoutine;

// The end of the program: the code of the first request, and whether the user-interface
// thread has begun to carry it out.
std::mutex endMutex;
std::optional<int> endCode;
bool endUnderWay = false;

// Ends a nested loop once the watched window is hidden or gone.
class ModalWatcher : public QObject
{
public:
    ModalWatcher(QWidget &window, QEventLoop &loop) : m_loop(loop)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Destroy) {
            m_loop.quit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop &m_loop;
};

// Qt's file list writes sizes and dates in the system's locale; the program's dialogs
// write them in the program's own (QLocale's default), as they write everything else.
class FileListInProgramLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex file = mapToSource(index);
        if (index.column() == SizeColumn && !files->isDir(file)) {
            // Kilobytes of 1024 bytes, named as Windows names them ("KB", not "KiB").
            return QLocale().formattedDataSize(files->size(file), 2,
                                               QLocale::DataSizeTraditionalFormat);
        }
        if (index.column() == DateColumn) {
            return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

void closeTopLevelWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible()) {
            window->close();
        }
    }
}

void runExitRoutine()
{
    std::function<void()> routine;
    {
        const std::scoped_lock lock(exitRoutineMutex);
        routine.swap(exitRoutine);
    }
    if (routine) {
        routine();
    }
}

} // namespace

void initialiseFramework()
{
    makeDispatcher();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // The window templates ask for the Windows UI font; the CJK font the system has
    // stands in for it, so no font lookup falls back at random.
    const QString windowsUiFont =
        QString::fromUtf8("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91"); // 微软雅黑
    QFont::insertSubstitutions(windowsUiFont,
                               {QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Sans Serif")});
}

bool isUiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void postToUiThread(std::function<void()> function)
{
    postJob(std::move(function));
}

bool runOnUiThreadAndWait(const std::function<void()> &function)
{
    if (isUiThread()) {
        function();
        return true;
    }
    // Only the job holds the promise: a job that is dropped unrun breaks it, which wakes
    // the wait below instead of leaving it waiting for ever.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!postJob([&function, done = std::move(done)] {
            function();
            done->set_value();
        })) {
        return false;
    }
    try {
        finished.get();
        return true;
    } catch (const std::future_error &) {
        return false;
    }
}

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TimerUnit::TimerUnit(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TimerUnit::elapsed);
}

void TimerUnit::setInterval(int milliseconds)
{
    m_interval = milliseconds > 0 ? milliseconds : 0;
    if (m_interval == 0) {
        m_timer->stop();
        return;
    }
    const auto real = clock::toReal(std::chrono::milliseconds(m_interval));
    const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(real).count();
    m_timer->start(static_cast<int>(std::clamp<std::int64_t>(realMs, 1, INT32_MAX)));
}

bool TimerUnit::isActive() const
{
    return m_timer->isActive();
}

int messageBox(const QString &text, const QString &caption, int style)
{
    qCDebug(lcFramework) << "message box, style" << style;
    // Only the two icons exist here, each with a lone OK button.
    const int icon = style == StyleInformation ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
    messageBoxA(nullptr, text, caption, MB_OK | icon);
    return ResultOk;
}

void loadModal(QWidget &window, QWidget *owner)
{
    // Qt blocks an owner only for a window that is its child: lend the window to the
    // owner for the time it is shown, and give it back to its previous parent after.
    const QPointer<QWidget> guard(&window);
    const QPointer<QWidget> previousParent(window.parentWidget());
    const Qt::WindowFlags previousFlags = window.windowFlags();
    const Qt::WindowModality previousModality = window.windowModality();
    const bool lent = owner != nullptr && window.parentWidget() != owner;
    const auto giveBack = [&] {
        if (guard && lent && guard->parentWidget() == owner) {
            guard->setParent(previousParent, previousFlags); // hides it
            guard->setWindowModality(previousModality);
        }
    };
    QMetaObject::Connection ownerGoing;
    if (lent) {
        window.setParent(owner, previousFlags | Qt::Window);
        // An owner that goes while the window is shown must not take the window along.
        ownerGoing = QObject::connect(owner, &QObject::destroyed, &window, giveBack);
    }
    window.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    qCDebug(lcFramework) << "modal window" << window.objectName() << "shown, owner"
                         << (owner != nullptr ? owner->objectName() : QStringLiteral("none"));
    QEventLoop loop;
    const ModalWatcher watcher(window, loop);
    window.show();
    if (guard && guard->isVisible()) {
        loop.exec();
    }
    QObject::disconnect(ownerGoing);
    giveBack();
    qCDebug(lcFramework) << "modal window closed" << (guard ? "" : "(destroyed)");
}

FileDialogUnit::FileDialogUnit(QObject *parent) : QObject(parent) {}

QString FileDialogUnit::open(QWidget *owner)
{
    QFileDialog dialog(owner, m_title, m_initialDirectory, m_filter);
    dialog.setProxyModel(new FileListInProgramLocale(&dialog));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_lastChosen.isEmpty()) {
        dialog.selectFile(m_lastChosen); // also opens its folder
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    m_lastChosen = dialog.selectedFiles().constFirst();
    return QDir::toNativeSeparators(m_lastChosen);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

QUrl webAddress(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    if (!isWebAddress(url)) {
        // The scheme only: the address itself may carry what is nobody's business.
        qCWarning(lcFramework).noquote()
            << "refused to open an address that is not a web page; scheme:"
            << (url.scheme().isEmpty() ? QStringLiteral("(none)") : url.scheme());
        return {};
    }
    return url;
}

void openAddress(const QString &address)
{
    const QUrl url = webAddress(address);
    if (!url.isEmpty()) {
        QDesktopServices::openUrl(url);
    }
}

bool startThread(std::function<void(int)> routine, int parameter)
{
    if (program_end::begun()) {
        return false;
    }
    return workerThreads().start([routine = std::move(routine), parameter] { routine(parameter); });
}

void setExitRoutine(std::function<void()> routine)
{
    const std::scoped_lock lock(exitRoutineMutex);
    exitRoutine = std::move(routine);
}

namespace {

// Carries out the end on the user-interface thread: unloads the windows, runs the exit
// routine, writes what the platform still holds for its files, and ends the process.
[[noreturn]] void finishProgram(int exitCode)
{
    qCDebug(lcFramework) << "program ends with" << exitCode;
    closeTopLevelWindows();
    runExitRoutine();
    cookies::CookieStore::instance()->saveForExit();
    std::fflush(nullptr);
    std::quick_exit(exitCode);
}

// The user-interface thread takes on the end unless it already has; returns the code.
std::optional<int> takeOnTheEnd()
{
    const std::scoped_lock lock(endMutex);
    if (endUnderWay) {
        return std::nullopt;
    }
    endUnderWay = true;
    return endCode;
}

} // namespace

void endProgram(int exitCode)
{
    bool first = false;
    {
        const std::scoped_lock lock(endMutex);
        if (!endCode) {
            endCode = exitCode;
            first = true;
        }
    }
    program_end::begin();
    if (isUiThread()) {
        // Asked again by a window that the end itself is closing: that end goes on.
        if (const std::optional<int> code = takeOnTheEnd()) {
            finishProgram(*code);
        }
        qCDebug(lcFramework) << "end of the program asked again with" << exitCode;
        return;
    }
    if (first) {
        const bool handedOver = postJob(
            [] {
                if (const std::optional<int> code = takeOnTheEnd()) {
                    finishProgram(*code);
                }
            },
            true);
        if (!handedOver) {
            // No application runs the end: the process ends from here.
            std::fflush(nullptr);
            std::quick_exit(exitCode);
        }
    }
    // Nothing returns from the end: this thread goes no further while the process ends.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

bool isEnding()
{
    return program_end::begun();
}

namespace {

std::mutex programDirectoryMutex;
QString programDirectoryOverride;

QString programFolder()
{
    {
        const std::scoped_lock lock(programDirectoryMutex);
        if (!programDirectoryOverride.isEmpty()) {
            return programDirectoryOverride;
        }
    }
    return QCoreApplication::applicationDirPath();
}

} // namespace

QString programDirectory()
{
    return QDir::toNativeSeparators(programFolder());
}

std::filesystem::path programDirectoryPath()
{
    return std::filesystem::path(programFolder().toStdU16String());
}

void setProgramDirectory(const QString &folder)
{
    const std::scoped_lock lock(programDirectoryMutex);
    programDirectoryOverride = QDir::cleanPath(folder);
    if (folder.isEmpty()) {
        programDirectoryOverride.clear();
    }
}

} // namespace tess::ui
