// The owned message box and the lookup of the program's visible top-level windows.
#pragma once

#include "platform/text.h"

#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace tess {

// A top-level window of this process; null means none.
using WindowHandle = QWidget *;

struct WindowInfo
{
    WindowHandle handle = nullptr;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    Text title;
    Text className;
};
using WindowInfoList = std::vector<WindowInfo>;

// Buffer sizes of the title and class queries, the terminating zero included.
inline constexpr std::size_t WindowTitleBufferSize = 256;
inline constexpr std::size_t WindowClassBufferSize = 50;
inline constexpr int DefaultMessageBoxStyle = 64;

// Shows a message box and blocks until it is closed; returns the box's result less one
// (0 for OK, -1 when it could not be shown). Left out: style 64, caption "友情提醒",
// owner the first visible top-level window of this process (null: no owner). Safe to
// call from any thread: the box is shown by the user-interface thread.
int ShowMessageBoxOwned(std::string_view text, std::optional<int> style = {},
                        std::optional<Text> caption = {}, std::optional<WindowHandle> owner = {});

// The first visible top-level window of the process, or null.
WindowHandle FindFirstProcessWindow(std::uint32_t processId);
// Fills `list` with the visible top-level windows, topmost first (the active window,
// then the others newest first), and returns their number.
int EnumerateTopWindows(WindowInfoList &list);

// The enumeration's step for one window: appends its record to `list` when it is
// visible. Always true, so the enumeration goes on.
bool AppendWindowInfo(WindowHandle window, WindowInfoList &list);
// What the enumeration calls for every top-level window, with its list as context.
bool EnumWindowsThunk(WindowHandle window, void *context);

// A window that is no longer there gives 0 and empty texts, as the system does.
std::uint32_t QueryWindowProcessId(WindowHandle window);
std::uint32_t QueryWindowThreadId(WindowHandle window);
// The title as GBK, cut to fit WindowTitleBufferSize with its zero.
Text QueryWindowTitle(WindowHandle window);
// The widget's class name, cut to fit WindowClassBufferSize with its zero.
Text QueryWindowClass(WindowHandle window);

} // namespace tess
