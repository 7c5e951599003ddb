// The application framework's window operations over Qt Widgets: pending events,
// timer units, the framework's message box, modal windows, the file dialog, opening an
// address, worker threads, ending the program and the program directory. Texts cross
// here as QString; callers convert GBK text with toQString/fromQString.
#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QThread>
#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>

class QTimer;
class QUrl;
class QWidget;

namespace tess::ui {

// Diagnosis of the window framework (hand-overs, modal windows, the end of the
// program): off by default, QT_LOGGING_RULES="tessarine.framework.debug=true" shows it.
Q_DECLARE_LOGGING_CATEGORY(lcFramework)

// Message box styles of the framework, and the value it returns for OK.
inline constexpr int StyleExclamation = 48;
inline constexpr int StyleInformation = 64;
inline constexpr int ResultOk = 1;

// The framework's own start: makes the program directory the current directory,
// gives the Windows font names a local stand-in and makes the object through which
// other threads hand work to this one. Call it on the user-interface thread once the
// QApplication exists.
void initialiseFramework();

bool isUiThread();

// Units are touched on the user-interface thread only; a plain unit operation says so
// with this check, which debug builds (the sanitizer runs among them) enforce.
inline void assertUiThread()
{
    Q_ASSERT_X(isUiThread(), "unit access", "a unit touched off the user-interface thread");
}

// Runs `function` on the user-interface thread later; returns at once. Work handed over
// once the program is ending is dropped.
void postToUiThread(std::function<void()> function);

// Runs `function` on the user-interface thread and returns once it has run there. False,
// at once, when it did not run because the program is ending or the application has gone.
bool runOnUiThreadAndWait(const std::function<void()> &function);

// What callOnUiThread returns: whether the work ran (void work), or its result when it ran.
template <typename Result> struct HandOver
{
    using Type = std::optional<Result>;
};
template <> struct HandOver<void>
{
    using Type = bool;
};

// Runs `function` on the user-interface thread and returns its result, or nothing when it
// did not run because the program is ending. From the user-interface thread it is called
// directly; from any other thread the caller blocks until the user-interface thread has
// run it. Never call it from a worker that the user-interface thread is blocked on.
template <typename Function>
auto callOnUiThread(Function &&function) -> typename HandOver<std::invoke_result_t<Function>>::Type
{
    using Result = std::invoke_result_t<Function>;
    if constexpr (std::is_void_v<Result>) {
        return runOnUiThreadAndWait([&function] { function(); });
    } else {
        std::optional<Result> result;
        runOnUiThreadAndWait([&result, &function] { result.emplace(function()); });
        return result;
    }
}

// Dispatches the calling thread's pending events, then returns.
void processPendingEvents();

// A timer unit: the interval is in program milliseconds (scaled by the wait clock);
// 0 stops it and a positive value (re)arms it. It repeats until stopped.
class TimerUnit : public QObject
{
    Q_OBJECT

public:
    explicit TimerUnit(QObject *parent = nullptr);

    void setInterval(int milliseconds);
    int interval() const { return m_interval; }
    bool isActive() const;

Q_SIGNALS:
    void elapsed();

private:
    QTimer *m_timer;
    int m_interval = 0;
};

// The framework's message box: no owner, modal to the whole program, an OK button and
// the exclamation (48) or information (64) icon. Returns ResultOk when closed. From a
// worker thread the box is shown by the user-interface thread and the worker waits.
int messageBox(const QString &text, const QString &caption, int style);

// Shows `window` modal to `owner` (or to the program when there is none) and returns
// when it has been closed. The owner takes no input meanwhile; events, timers included,
// keep running in a nested loop. While it is shown the window is a child of its owner;
// on return it has its previous parent and window flags again, so whoever owned it
// before still does (a window on the stack is never deleted by its owner).
void loadModal(QWidget &window, QWidget *owner);

// The common dialog unit's open-file dialog.
class FileDialogUnit : public QObject
{
    Q_OBJECT

public:
    explicit FileDialogUnit(QObject *parent = nullptr);

    void setInitialDirectory(const QString &directory) { m_initialDirectory = directory; }
    const QString &initialDirectory() const { return m_initialDirectory; }
    void setTitle(const QString &title) { m_title = title; }
    void setFilter(const QString &filter) { m_filter = filter; }

    // Shows the dialog modally; the chosen file, or an empty string when cancelled. The
    // file chosen last is offered again.
    QString open(QWidget *owner);

private:
    QString m_initialDirectory;
    QString m_title;
    QString m_filter;
    QString m_lastChosen;
};

// Whether `url` is a web page's address: http or https, with a host.
bool isWebAddress(const QUrl &url);

// `address` as a web page's address ("www.example.com" counts as http), or an empty address
// when it is anything else (a local file, a path, a script), refused with a warning.
QUrl webAddress(const QString &address);

// Opens a web page's address (see webAddress) in the default web browser; a failure is
// not reported. Addresses come from outside (the
// notice, the list's files): anything else, a local file or a script, is refused with a
// warning and nothing is opened.
void openAddress(const QString &address);

// Runs `routine(parameter)` in a new thread; the caller does not wait for it. The
// framework owns it: when the application goes, the thread's waits and requests are cut
// short and it is joined. False when no thread was started (the program is ending, or the
// system has no thread to give).
bool startThread(std::function<void(int)> routine, int parameter = 0);

// The routine that frees the program's globals; runs once when the program ends.
void setExitRoutine(std::function<void()> routine);

// Ends the program with `exitCode`, the code of the first request: closes every top-level
// window, runs the exit routine, writes the cookie store's file and ends the process.
// Nothing returns from it but a request made while the end is being carried out (by a
// window it closes). From another thread the end is carried out on the user-interface
// thread, and the calling thread goes no further.
void endProgram(int exitCode);
// True once the end has begun (or the application has gone).
bool isEnding();

// The folder of the program file, without a trailing separator.
QString programDirectory();
std::filesystem::path programDirectoryPath();
// Stands the program in another folder (tests; an empty folder: its own again).
void setProgramDirectory(const QString &folder);

} // namespace tess::ui
