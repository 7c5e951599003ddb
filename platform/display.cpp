#include "platform/display.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <xcb/xcb.h>

namespace tess::ui {

namespace {

std::string_view environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// The platform Qt will be asked for: the command line's before the environment's.
std::string_view chosenPlatform(int argc, const char *const *argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return argv[i + 1];
        }
    }
    return environment("QT_QPA_PLATFORM");
}

// True when an X server answers on DISPLAY and lets us in.
bool xDisplayOpens()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection); // also frees a connection that failed
    return opened;
}

std::string cannotOpen()
{
    const std::string_view display = environment("DISPLAY");
    std::string message = "cannot open the display";
    if (display.empty()) {
        message += " (DISPLAY is not set)";
    } else {
        message +=
            " \"" + std::string(display) + "\" (no X server answers there, or it refuses us)";
    }
    return message + "; set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen";
}

} // namespace

std::optional<std::string> displayUnavailable(int argc, const char *const *argv)
{
    const std::string_view platform = chosenPlatform(argc, argv);
    if (!platform.empty()) {
        // Only a lone X11 platform is checked; Qt handles the others, and lists of
        // platforms fall back by themselves.
        const bool xcbOnly = platform.substr(0, platform.find(':')) == "xcb";
        if (xcbOnly && !xDisplayOpens()) {
            return cannotOpen();
        }
        return std::nullopt;
    }
    const bool x11 = !environment("DISPLAY").empty();
    const bool wayland = !environment("WAYLAND_DISPLAY").empty();
    if (!x11 && !wayland) {
        return "no display available (set DISPLAY or WAYLAND_DISPLAY, or "
               "QT_QPA_PLATFORM=offscreen)";
    }
    // Without a Wayland display Qt takes the X11 platform.
    if (x11 && !wayland && !xDisplayOpens()) {
        return cannotOpen();
    }
    return std::nullopt;
}

} // namespace tess::ui
