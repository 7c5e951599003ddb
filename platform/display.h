// Whether the program can show windows at all, asked before the application exists:
// Qt ends the process with an abort when the display it is given cannot be opened.
#pragma once

#include <optional>
#include <string>

namespace tess::ui {

// Nothing when windows can be shown; otherwise a plain sentence saying why not. Reads
// the platform that `argv` (-platform NAME) or QT_QPA_PLATFORM chooses; where that is
// the X11 platform, the X display of DISPLAY is opened once to see that it answers.
std::optional<std::string> displayUnavailable(int argc, const char *const *argv);

} // namespace tess::ui
