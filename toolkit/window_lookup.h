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

// Shows a message box and blocks until it is closed; returns the box's result less one
// (0 for OK). Left out: style 64, caption "友情提醒", owner the first visible top-level
// window of this process. Safe to call from any thread: the box is shown by the
// user-interface thread.
int ShowMessageBoxOwned(std::string_view text, std::optional<int> style = {},
                        std::optional<Text> caption = {}, std::optional<WindowHandle> owner = {});

// The first visible top-level window of the process, or null.
WindowHandle FindFirstProcessWindow(std::uint32_t processId);
// Fills `list` with the visible top-level windows and returns their number.
int EnumerateTopWindows(WindowInfoList &list);

} // namespace tess
