// Drives a window that a click brings up modally: the click's handler only returns once
// the window is gone, so the window is looked for by a timer that fires inside its loop.
#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tess::testing {

struct WindowDriven
{
    bool seen = false;    // a visible window of the type came up
    bool exposed = false; // it reached the screen, and the steps ran on it
    bool removed = false; // it no longer existed once the click returned
};

// Runs `click` and, once a visible window of type T is up (the handler may dispatch
// events before it exists), runs `steps` on it and closes it as the member would.
template <typename T>
WindowDriven whileWindowUp(const std::function<void()> &click,
                           const std::function<void(T &)> &steps)
{
    WindowDriven result;
    QPointer<T> shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            T *up = qobject_cast<T *>(window);
            if (up == nullptr || !up->isVisible()) {
                continue;
            }
            poll.stop();
            result.seen = true;
            shown = up;
            result.exposed = QTest::qWaitForWindowExposed(up);
            if (result.exposed) {
                steps(*up);
            }
            if (shown) {
                shown->close();
            }
            return;
        }
    });
    poll.start();
    click();
    poll.stop();
    result.removed = result.seen && shown.isNull();
    return result;
}

} // namespace tess::testing
