// Answers the modal boxes and dialogs that the code under test brings up on the
// user-interface thread. A modal box runs its own loop there, so the answer comes from a
// timer that fires inside that loop. A box that never comes, or one the answer leaves
// open, fails the test after a watchdog's time and is closed, so the wait behind it
// returns instead of hanging until ctest's time-out. Works in GoogleTest and Qt Test.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

class QWidget;

namespace tess::testing {

// How long an expected box may take to come and go.
inline constexpr std::chrono::milliseconds kBoxWatchdog{20000};

// What a box looked like when it came up.
struct SeenBox
{
    QString className;
    QString title;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool onUiThread = false;
    // Message boxes only.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Whether the box was still up after each step of the steps form.
    std::vector<bool> openAfterStep;
};

class BoxAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget &box)>;

    // Works the next message box through `steps`: "esc" presses Escape, "close" closes
    // the window, any other step clicks the button of that label; it stops at the step
    // that closes the box.
    explicit BoxAnswerer(QStringList steps,
                         std::source_location where = std::source_location::current());
    // Hands each modal widget of `type` (or a class derived from it) that comes up to
    // `handle`, once each; `expected` of them must come and be closed within `watchdog`
    // (0: any number, none required).
    BoxAnswerer(Handler handle, const QMetaObject &type, int expected = 1,
                std::chrono::milliseconds watchdog = kBoxWatchdog,
                std::source_location where = std::source_location::current());
    ~BoxAnswerer() override;
    BoxAnswerer(const BoxAnswerer &) = delete;
    BoxAnswerer &operator=(const BoxAnswerer &) = delete;

    // The boxes seen so far, in their order, and the first of them (empty when none).
    const std::vector<SeenBox> &boxes() const { return m_boxes; }
    const SeenBox &seen() const;
    bool sawABox() const { return !m_boxes.empty(); }
    // Boxes seen and closed again.
    int answered() const { return m_answered; }

private:
    void poll();
    void watchdogFired();
    void fail(const std::string &message);
    static SeenBox describe(QWidget &box);

    Handler m_handle;
    const QMetaObject &m_type;
    int m_expected;
    std::chrono::milliseconds m_watchdogTime;
    std::source_location m_where;
    QTimer m_poller;
    QTimer m_watchdog;
    QPointer<QWidget> m_current; // the box handled last
    bool m_open = false;         // ... and not closed yet
    std::vector<SeenBox> m_boxes;
    int m_answered = 0;
    bool m_inHandler = false;
    bool m_failed = false;
};

// The same for one widget class, handed over as that class.
template <typename T> class BoxAnswererFor : public BoxAnswerer
{
public:
    explicit BoxAnswererFor(std::function<void(T &)> handle, int expected = 1,
                            std::chrono::milliseconds watchdog = kBoxWatchdog,
                            std::source_location where = std::source_location::current())
        : BoxAnswerer([handle = std::move(handle)](QWidget &box) { handle(static_cast<T &>(box)); },
                      T::staticMetaObject, expected, watchdog, where)
    {
    }
};

} // namespace tess::testing
