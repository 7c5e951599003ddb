/*
 * Positions a window by its outer size: centres it on the primary screen, or fixes its client size
 * to that outer size less the frame the window manager added.
 */
#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tess::ui {

void centreOnScreen(QWidget &window, QSize outer)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        window.move(area.x() + (area.width() - outer.width()) / 2,
                    area.y() + (area.height() - outer.height()) / 2);
    }
}

void keepOuterSize(QWidget &window, QSize outer)
{
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize client = outer - frame;
    // The size is fixed only when it differs and neither side of the frame is negative.
    if (window.size() != client && frame.width() >= 0 && frame.height() >= 0) {
        window.setFixedSize(client);
    }
}

} // namespace tess::ui
