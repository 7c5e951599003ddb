#include "toolkit/window_lookup.h"

#include "platform/framework_ui.h"
#include "platform/message_box.h"
#include "platform/process_ids.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tess {

namespace {

const Text kDefaultCaption = "友情提醒"_gbk;

// Runs `function` on the user-interface thread; without a widget application there
// are no windows, and the result is empty.
template <typename Function> auto withWidgets(Function &&function) -> std::invoke_result_t<Function>
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return {};
    // Once the program is ending no window is looked at any more: the result is empty.
    return ui::callOnUiThread(std::forward<Function>(function))
        .value_or(std::invoke_result_t<Function>{});
}

bool isLiveWindow(WindowHandle window)
{
    return window != nullptr && QApplication::topLevelWidgets().contains(window);
}

// Cut to `bufferSize` less its terminating zero, never inside a two-byte character.
Text cutToBuffer(Text text, std::size_t bufferSize)
{
    text.resize(text::fittingLength(text, bufferSize - 1));
    return text;
}

// Transient pop-ups (menus, tool tips) are not windows a box could belong to.
bool isOrdinaryWindow(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip;
}

// Top of the stacking first: Qt keeps no stacking order of its own, so the active
// window leads and the others follow newest first, as a window manager stacks them.
std::vector<WindowHandle> topLevelWindowsInOrder()
{
    std::vector<WindowHandle> windows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    const QWindowList handles = QGuiApplication::topLevelWindows();
    for (auto it = handles.crbegin(); it != handles.crend(); ++it) {
        for (QWidget *widget : widgets) {
            if (widget->windowHandle() == *it && isOrdinaryWindow(widget))
                windows.push_back(widget);
        }
    }
    QWidget *const active = QApplication::activeWindow();
    const auto found = std::find(windows.begin(), windows.end(), active);
    if (found != windows.end())
        std::rotate(windows.begin(), found, found + 1);
    return windows;
}

} // namespace

std::uint32_t QueryWindowProcessId(WindowHandle window)
{
    return withWidgets(
        [window] { return isLiveWindow(window) ? process::currentProcessId() : 0u; });
}

std::uint32_t QueryWindowThreadId(WindowHandle window)
{
    // Widgets live on the user-interface thread only, so that thread created it.
    return withWidgets([window] { return isLiveWindow(window) ? process::currentThreadId() : 0u; });
}

Text QueryWindowTitle(WindowHandle window)
{
    return withWidgets([window] {
        return isLiveWindow(window)
                   ? cutToBuffer(fromQString(window->windowTitle()), WindowTitleBufferSize)
                   : Text();
    });
}

Text QueryWindowClass(WindowHandle window)
{
    return withWidgets([window] {
        return isLiveWindow(window)
                   ? cutToBuffer(window->metaObject()->className(), WindowClassBufferSize)
                   : Text();
    });
}

bool AppendWindowInfo(WindowHandle window, WindowInfoList &list)
{
    if (window->isVisible()) {
        list.push_back({window, QueryWindowProcessId(window), QueryWindowThreadId(window),
                        QueryWindowTitle(window), QueryWindowClass(window)});
    }
    return true;
}

bool EnumWindowsThunk(WindowHandle window, void *context)
{
    return AppendWindowInfo(window, *static_cast<WindowInfoList *>(context));
}

int EnumerateTopWindows(WindowInfoList &list)
{
    WindowInfoList found = withWidgets([] {
        WindowInfoList windows;
        for (const WindowHandle window : topLevelWindowsInOrder()) {
            if (!EnumWindowsThunk(window, &windows))
                break;
        }
        return windows;
    });
    list = std::move(found);
    return static_cast<int>(list.size());
}

WindowHandle FindFirstProcessWindow(std::uint32_t processId)
{
    WindowInfoList windows;
    EnumerateTopWindows(windows);
    for (const WindowInfo &info : windows) {
        if (info.processId == processId)
            return info.handle;
    }
    return nullptr;
}

int ShowMessageBoxOwned(std::string_view text, std::optional<int> style,
                        std::optional<Text> caption, std::optional<WindowHandle> owner)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return -1; // no box can be shown
    // Looked up and shown in one go on the user-interface thread, so the owner found
    // cannot vanish in between.
    return ui::callOnUiThread([&] {
               const WindowHandle ownerWindow =
                   owner ? *owner : FindFirstProcessWindow(process::currentProcessId());
               return messageBoxA(ownerWindow, text, caption.value_or(kDefaultCaption),
                                  style.value_or(DefaultMessageBoxStyle)) -
                      1;
           })
        .value_or(-1); // the program is ending: no box is shown
}

} // namespace tess
