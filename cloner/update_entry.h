// Where the start-up check hands over to the update window and its updater. The update
// window is built with the update window's own group; these two are the start-up check's
// calls into it.
#pragma once

#include "platform/text.h"

class QWidget;

namespace tess {

struct ClonerState;
struct Settings;

// Shows the update window modally with `owner` as its owner and returns once the user has
// closed it (the window ends the program by itself after an install or a failed
// download).
void showUpdateWindowModal(QWidget &owner, ClonerState &state, const Settings &settings);

// Starts "rv_update.exe" from the program's directory, without waiting for it, when it
// passes the updater check. A missing file is not started; a file that does not pass is
// not started either, and the manual download page opens in its place.
void startCheckedUpdater(const Settings &settings, const Text &manualPageUrl);

} // namespace tess
