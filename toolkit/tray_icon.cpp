/*
 * Builds tray icons from .ico bytes and keeps one window's notification-area icon through the
 * shell. TrayAddIcon fills m_iconData once and installs the module as the window's event filter;
 * each later setter edits that same record, sets uFlags to the fields it means to send, and
 * resends it as a Modify. eventFilter hands the window's events to TrayWindowProc, which passes
 * tray mouse messages to the caller's routine, re-adds the icon when "TaskbarCreated" arrives, and
 * on close removes the icon before ending the program. The balloon timer's elapsed signal hides
 * the balloon.
 */
#include "toolkit/tray_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tess {

namespace {

// An .ico file opens with a 6-byte header followed by 16-byte directory entries, so entry n starts
// at 6 + 16n.
constexpr std::size_t IconDirectoryStart = 6;
constexpr std::size_t IconEntryBytes = 16;
// A timer asked for less fires after the shortest interval timers have.
constexpr int ShortestTimerMs = 10;

// Takes at most `limit` bytes, stopping earlier at the first zero byte: find gives npos when there
// is none, so min picks `limit`. "ab\0cd" with limit 127 gives "ab".
Text cut(std::string_view text, std::size_t limit)
{
    return Text(text.substr(0, std::min(limit, text.find('\0'))));
}

// Little-endian; the caller must have checked that `at + width` lies inside `bytes`. The bytes
// 0x10 0x02 read as 0x0210, 528.
std::uint32_t readLe(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

} // namespace

QIcon IconFromBytes(std::string_view iconBytes, int index, int *width, int *height)
{
    if (index < 0) {
        return {};
    }
    // Index 1 puts the entry at 22, so at least 38 bytes are needed before any field is read.
    const std::size_t entry = IconDirectoryStart + IconEntryBytes * static_cast<std::size_t>(index);
    if (iconBytes.size() < entry + IconEntryBytes) {
        return {};
    }
    if (width != nullptr) {
        *width = static_cast<unsigned char>(iconBytes[entry]);
    }
    if (height != nullptr) {
        *height = static_cast<unsigned char>(iconBytes[entry + 1]);
    }
    // Bytes 8 to 11 of an entry hold the image's size, bytes 12 to 15 its offset in the file.
    const std::size_t size = readLe(iconBytes, entry + 8, 4);
    const std::size_t offset = readLe(iconBytes, entry + 12, 4);
    // Written as a subtraction so that offset + size cannot wrap. With 1000 bytes, offset 900 and
    // size 200: 200 > 100, rejected.
    if (offset > iconBytes.size() || size > iconBytes.size() - offset) {
        return {};
    }
    return tray::createIconFromResource(iconBytes.substr(offset, size));
}

TrayIconModule::TrayIconModule(tray::TrayShell &shell, EndProgramRoutine endProgram,
                               QObject *parent)
    : QObject(parent), m_shell(shell), m_endProgram(std::move(endProgram)),
      m_balloonTimer(new ui::TimerUnit(this))
{
    connect(m_balloonTimer, &ui::TimerUnit::elapsed, this, &TrayIconModule::TrayBalloonTimerThunk);
}

TrayIconModule::~TrayIconModule()
{
    // The QPointer is null once the window is destroyed, so the filter is removed only from a
    // window that still exists.
    if (m_subclassed && m_trayWindow) {
        m_trayWindow->removeEventFilter(this);
    }
}

int TrayIconModule::RegisterTaskbarCreatedMessage()
{
    m_taskbarCreatedMessage = m_shell.registerWindowMessage("TaskbarCreated");
    return 0;
}

bool TrayIconModule::TrayAddIcon(QWidget &window, std::optional<std::string_view> iconBytes,
                                 std::optional<std::string_view> tip,
                                 TrayMouseRoutine mouseCallback)
{
    m_trayWindow = &window;
    if (m_subclassed) {
        if (iconBytes) {
            TraySetIcon(*iconBytes);
        }
        return tip ? TraySetTip(*tip) : true;
    }
    const QIcon icon = iconBytes ? IconFromBytes(*iconBytes) : window.windowIcon();
    if (icon.isNull()) {
        return false;
    }
    m_trayIcons = icon;
    m_iconData.hIcon = icon;
    window.installEventFilter(this);
    m_subclassed = true;
    if (mouseCallback) {
        m_mouseCallback = std::move(mouseCallback);
    }
    m_iconData.cbSize = NotifyIconDataSize;
    m_iconData.hWnd = &window;
    m_iconData.uID = TrayIconId;
    m_iconData.uFlags = TrayIconFlags;
    m_iconData.uCallbackMessage = TrayCallbackMessage;
    m_iconData.szTip = tip ? cut(*tip, TipLimit) : Text();
    return m_shell.notifyIcon(tray::NotifyMessage::Add, m_iconData);
}

bool TrayIconModule::TraySetIcon(std::string_view iconBytes)
{
    const QIcon icon = IconFromBytes(iconBytes);
    if (icon.isNull()) {
        return false;
    }
    // A balloon call leaves uFlags at the info flag alone, so without this reset the Modify would
    // not carry the new icon.
    m_iconData.uFlags = TrayIconFlags;
    m_iconData.hIcon = icon;
    m_trayIcons = icon;
    return m_shell.notifyIcon(tray::NotifyMessage::Modify, m_iconData);
}

bool TrayIconModule::TraySetTip(std::string_view tip)
{
    m_iconData.uFlags = TrayIconFlags;
    m_iconData.szTip = cut(tip, TipLimit);
    return m_shell.notifyIcon(tray::NotifyMessage::Modify, m_iconData);
}

int TrayIconModule::TrayShowBalloon(std::string_view title, std::string_view text,
                                    std::uint32_t infoFlags, std::optional<int> hideDelayMs)
{
    const bool shown = TraySetBalloonText(title, text, infoFlags);
    if (!hideDelayMs) {
        return shown ? 1 : 0;
    }
    // The hide timer belongs to the window; without one there is none.
    if (m_trayWindow.isNull()) {
        return 0;
    }
    // A delay of 3 ms becomes 10.
    m_balloonTimer->setInterval(std::max(*hideDelayMs, ShortestTimerMs));
    return TrayBalloonTimerId;
}

bool TrayIconModule::TraySetBalloonText(std::string_view title, std::string_view text,
                                        std::uint32_t infoFlags)
{
    // Only the info flag, so this Modify sends the balloon fields and leaves icon and tip alone.
    m_iconData.uFlags = tray::FlagInfo;
    m_iconData.szInfoTitle = cut(title, BalloonTitleLimit);
    m_iconData.szInfo = cut(text, BalloonTextLimit);
    m_iconData.dwInfoFlags = infoFlags;
    return m_shell.notifyIcon(tray::NotifyMessage::Modify, m_iconData);
}

void TrayIconModule::TrayHideBalloon()
{
    m_balloonTimer->setInterval(0);
    // Empty title and text with no info flags.
    TraySetBalloonText({}, {}, tray::InfoNone);
}

void TrayIconModule::TrayRemoveIcon()
{
    if (!m_subclassed) {
        return;
    }
    if (m_trayWindow) {
        m_trayWindow->removeEventFilter(this);
    }
    m_subclassed = false;
    m_shell.notifyIcon(tray::NotifyMessage::Delete, m_iconData);
}

bool TrayIconModule::balloonTimerActive() const
{
    return m_balloonTimer->isActive();
}

void TrayIconModule::TrayBalloonTimerThunk()
{
    TrayHideBalloon();
}

bool TrayIconModule::eventFilter(QObject *watched, QEvent *event)
{
    if (m_subclassed && watched == m_trayWindow.data()) {
        return TrayWindowProc(watched, event);
    }
    return QObject::eventFilter(watched, event);
}

bool TrayIconModule::TrayWindowProc(QObject *window, QEvent *event)
{
    // The window is going: the icon goes first, the window still handles its close, then
    // the program ends.
    if (event->type() == QEvent::Close) {
        // TrayRemoveIcon takes the filter off first, so the forwarded close reaches the window
        // itself without coming back here; returning true keeps it from being delivered twice.
        TrayRemoveIcon();
        QCoreApplication::sendEvent(window, event);
        if (m_endProgram) {
            m_endProgram(0);
        }
        return true;
    }
    if (event->type() != tray::WindowMessageEvent::eventType()) {
        return false;
    }
    const auto *message = static_cast<const tray::WindowMessageEvent *>(event);
    if (message->message() == TrayCallbackMessage && m_mouseCallback) {
        // A callback that waits lets further events in, this one included; keep our own.
        const TrayMouseRoutine callback = m_mouseCallback;
        // The message's lParam carries the mouse message.
        callback(static_cast<std::int32_t>(message->lParam()));
        return true;
    }
    // Zero means RegisterTaskbarCreatedMessage was never called. A re-created notification area
    // holds no icon, so the record goes out again as an Add with the full flags.
    if (m_taskbarCreatedMessage != 0 && message->message() == m_taskbarCreatedMessage) {
        m_iconData.uFlags = TrayIconFlags;
        m_shell.notifyIcon(tray::NotifyMessage::Add, m_iconData);
    }
    return false;
}

} // namespace tess
