// The notification area of the desktop shell (Shell_NotifyIconA) and the window
// messages it sends, standing in for the Windows shell. The tray module of the toolkit
// talks to a TrayShell; the program's is TrayShellQt over QSystemTrayIcon, tests pass
// in a fake.
#pragma once

#include "platform/text.h"

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSystemTrayIcon;
class QTimer;

namespace tess::tray {

// Shell_NotifyIconA's messages.
enum class NotifyMessage { Add = 0, Modify = 1, Delete = 2 };

// uFlags bits.
inline constexpr std::uint32_t FlagMessage = 0x1;
inline constexpr std::uint32_t FlagIcon = 0x2;
inline constexpr std::uint32_t FlagTip = 0x4;
inline constexpr std::uint32_t FlagInfo = 0x10;

// Balloon icons of dwInfoFlags.
inline constexpr std::uint32_t InfoNone = 0;
inline constexpr std::uint32_t InfoInformation = 1;
inline constexpr std::uint32_t InfoWarning = 2;
inline constexpr std::uint32_t InfoError = 3;

// The mouse messages the shell reports in lParam.
inline constexpr std::intptr_t LeftButtonDown = 513;   // WM_LBUTTONDOWN
inline constexpr std::intptr_t LeftDoubleClick = 515;  // WM_LBUTTONDBLCLK
inline constexpr std::intptr_t RightButtonDown = 516;  // WM_RBUTTONDOWN
inline constexpr std::intptr_t MiddleButtonDown = 519; // WM_MBUTTONDOWN

// NOTIFYICONDATA in its form with balloon fields. Texts are GBK; the caller keeps them
// within their fields (127, 255 and 63 bytes).
struct NotifyIconData
{
    std::uint32_t cbSize = 0;
    QPointer<QWidget> hWnd;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    QIcon hIcon;
    Text szTip;
    std::uint32_t dwState = 0;
    std::uint32_t dwStateMask = 0;
    Text szInfo;
    std::uint32_t uTimeout = 0;
    Text szInfoTitle;
    std::uint32_t dwInfoFlags = 0;
};

// A window message delivered to a window as an event: the shell's callback message and
// registered messages such as "TaskbarCreated".
class WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    static QEvent::Type eventType();

    std::uint32_t message() const { return m_message; }
    std::uintptr_t wParam() const { return m_wParam; }
    std::intptr_t lParam() const { return m_lParam; }

private:
    std::uint32_t m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

class TrayShell
{
public:
    virtual ~TrayShell() = default;

    // RegisterWindowMessageA: the same number for the same name (ASCII case folded),
    // from 0xC000 on; 0 for an empty name.
    virtual std::uint32_t registerWindowMessage(std::string_view name) = 0;

    // Shell_NotifyIconA: true when the shell accepted the call.
    virtual bool notifyIcon(NotifyMessage message, const NotifyIconData &data) = 0;
};

// The shell of this desktop: one QSystemTrayIcon per (window, id). Mouse actions on an
// icon reach its window as the icon's callback message (Trigger as 513, DoubleClick as
// 515, Context as 516, MiddleClick as 519). When a notification area appears, or comes
// back after it went away, every top-level window receives "TaskbarCreated". An icon
// answers while a modal window blocks the program's windows: on Windows it is the shell's,
// not one of the program's windows.
class TrayShellQt : public QObject, public TrayShell
{
public:
    explicit TrayShellQt(QObject *parent = nullptr);
    ~TrayShellQt() override;

    std::uint32_t registerWindowMessage(std::string_view name) override;
    bool notifyIcon(NotifyMessage message, const NotifyIconData &data) override;

    // Where the icon of (window, id) stands on the screen; empty when it is not shown.
    QRect iconGeometry(const QWidget *window, std::uint32_t id) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry;
    Entry *find(const NotifyIconData &data);
    void watchNotificationArea();
    void watchIconWindows();

    std::map<std::string, std::uint32_t> m_registered;
    std::vector<std::unique_ptr<Entry>> m_entries;
    QTimer *m_areaWatch = nullptr;
    bool m_areaAvailable = false;
    bool m_watchingIconWindows = false;
};

// The GBK text as the shell shows it; a lead byte cut off at the end of a field is left out.
QString shellText(std::string_view gbk);

} // namespace tess::tray

namespace tess::tray {

// CreateIconFromResource: an icon from one image of an .ico file (a PNG, or a device-
// independent bitmap with its mask); a null icon when the bytes hold no such image.
QIcon createIconFromResource(std::string_view image);

} // namespace tess::tray
