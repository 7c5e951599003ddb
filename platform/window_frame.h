// Window sizes as the framework's templates give them: the outer size, frame included,
// and a place centred on the screen.
#pragma once

#include <QSize>

class QWidget;

namespace tess::ui {

// Moves `window` so that its outer size `outer` sits centred on the primary screen.
void centreOnScreen(QWidget &window, QSize outer);

// Fixes the client size so that the outer size stays `outer` once a window manager
// has added its frame (without a frame the client takes all of it).
void keepOuterSize(QWidget &window, QSize outer);

} // namespace tess::ui
