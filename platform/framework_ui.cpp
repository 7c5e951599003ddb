#include "platform/framework_ui.h"

#include "platform/clock.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tess::ui {

namespace {

// Work handed to the user-interface thread. One lock guards the queue and the making
// of the object that drains it, so the hand-over is visible to thread checkers too,
// not only to Qt's event queue.
std::mutex uiJobsMutex;
std::deque<std::function<void()>> uiJobs;

class UiThreadDispatcher : public QObject
{
public:
    using QObject::QObject;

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

QPointer<UiThreadDispatcher> uiDispatcher;

void postJob(std::function<void()> job)
{
    UiThreadDispatcher *target = nullptr;
    {
        const std::scoped_lock lock(uiJobsMutex);
        if (uiDispatcher.isNull()) {
            QCoreApplication *application = QCoreApplication::instance();
            uiDispatcher = new UiThreadDispatcher(nullptr);
            uiDispatcher->moveToThread(application->thread());
            uiDispatcher->setParent(application); // the application owns it
        }
        uiJobs.push_back(std::move(job));
        target = uiDispatcher.data();
    }
    // Qt takes the event over.
    QCoreApplication::postEvent(target, new QEvent(QEvent::User));
}

std::mutex exitRoutineMutex;
std::function<void()> exitRoutine;
std::atomic<bool> ending{false};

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

void runOnUiThreadAndWait(const std::function<void()> &function)
{
    if (isUiThread()) {
        function();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    postJob([&function, done] {
        function();
        done->set_value();
    });
    finished.wait();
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
    // Only the two icons exist here, each with a lone OK button.
    const int icon = style == StyleInformation ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
    messageBoxA(nullptr, text, caption, MB_OK | icon);
    return ResultOk;
}

void loadModal(QWidget &window, QWidget *owner)
{
    if (owner != nullptr && window.parentWidget() != owner) {
        window.setParent(owner, window.windowFlags() | Qt::Window);
    }
    window.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    QEventLoop loop;
    const ModalWatcher watcher(window, loop);
    QPointer<QWidget> guard(&window);
    window.show();
    if (guard && guard->isVisible()) {
        loop.exec();
    }
}

FileDialogUnit::FileDialogUnit(QObject *parent) : QObject(parent) {}

QString FileDialogUnit::open(QWidget *owner)
{
    QFileDialog dialog(owner, m_title, m_initialDirectory, m_filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void openAddress(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

void startThread(std::function<void(int)> routine, int parameter)
{
    std::thread([routine = std::move(routine), parameter] { routine(parameter); }).detach();
}

void setExitRoutine(std::function<void()> routine)
{
    const std::scoped_lock lock(exitRoutineMutex);
    exitRoutine = std::move(routine);
}

void endProgram(int exitCode)
{
    if (ending.exchange(true)) {
        return;
    }
    auto finish = [exitCode] {
        closeTopLevelWindows();
        runExitRoutine();
        QCoreApplication::exit(exitCode);
    };
    if (isUiThread()) {
        finish();
    } else {
        postToUiThread(std::move(finish));
    }
}

bool isEnding()
{
    return ending.load();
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
