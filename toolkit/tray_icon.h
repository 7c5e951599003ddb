// The tray module: one icon for one window in the notification area, its tip, its
// balloons, the mouse actions on it handed to a routine of the caller, the icon put back
// when the notification area is re-created, and removed when the window goes. In place
// of subclassing the window it filters the window's events; its window procedure is that
// filter.
#pragma once

#include "platform/framework_ui.h"
#include "platform/text.h"
#include "platform/tray_shell.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>

namespace tess {

// The mouse callback: gets the mouse message (513, 515, 516, ...).
using TrayMouseRoutine = std::function<void(std::int32_t)>;
// The framework's end routine.
using EndProgramRoutine = std::function<void(int exitCode)>;

inline constexpr std::uint32_t TrayIconId = 1;
inline constexpr std::uint32_t TrayCallbackMessage = 123456;
inline constexpr int TrayBalloonTimerId = 741852;
inline constexpr std::uint32_t NotifyIconDataSize = 488;
inline constexpr std::uint32_t TrayIconFlags =
    tray::FlagMessage | tray::FlagIcon | tray::FlagTip; // 7
// Field widths less the terminating zero.
inline constexpr std::size_t TipLimit = 127;
inline constexpr std::size_t BalloonTextLimit = 255;
inline constexpr std::size_t BalloonTitleLimit = 63;

// IconFromBytes: an icon from image `index` of the bytes of an .ico file; a null icon
// when the bytes are too short for the directory entry or the image, or hold no image.
// `width` and `height` receive the entry's width and height bytes.
QIcon IconFromBytes(std::string_view iconBytes, int index = 0, int *width = nullptr,
                    int *height = nullptr);

class TrayIconModule : public QObject
{
public:
    // The module talks to `shell` (which must outlive it) and ends the program through
    // `endProgram` when its window is destroyed.
    explicit TrayIconModule(tray::TrayShell &shell, EndProgramRoutine endProgram = ui::endProgram,
                            QObject *parent = nullptr);
    ~TrayIconModule() override;

    // Module initialiser: registers "TaskbarCreated". Returns 0.
    int RegisterTaskbarCreatedMessage();

    // The first call adds the icon and starts filtering the window's events; later calls
    // change only the icon (when bytes are given) and the tip (when given) and return
    // the tip change's result (true without a tip). False, with nothing changed, when no
    // icon can be had: without bytes the window's own icon is taken.
    bool TrayAddIcon(QWidget &window, std::optional<std::string_view> iconBytes = std::nullopt,
                     std::optional<std::string_view> tip = std::nullopt,
                     TrayMouseRoutine mouseCallback = {});
    bool TraySetIcon(std::string_view iconBytes);
    bool TraySetTip(std::string_view tip);
    // Without a hide delay: TraySetBalloonText's result; with one, the hide timer's id
    // (0 when it cannot be set).
    int TrayShowBalloon(std::string_view title, std::string_view text, std::uint32_t infoFlags,
                        std::optional<int> hideDelayMs = std::nullopt);
    bool TraySetBalloonText(std::string_view title, std::string_view text, std::uint32_t infoFlags);
    void TrayHideBalloon();
    void TrayRemoveIcon();

    // The window procedure, as a filter of the window's events. Returns true when the
    // event went no further.
    bool TrayWindowProc(QObject *window, QEvent *event);

    // Module state, for those who look.
    const tray::NotifyIconData &TrayIconData() const { return m_iconData; }
    bool isSubclassed() const { return m_subclassed; }
    std::uint32_t TaskbarCreatedMessage() const { return m_taskbarCreatedMessage; }
    bool balloonTimerActive() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TrayBalloonTimerThunk();

    tray::TrayShell &m_shell;
    EndProgramRoutine m_endProgram;
    QPointer<QWidget> m_trayWindow;
    bool m_subclassed = false;
    tray::NotifyIconData m_iconData;
    QIcon m_trayIcons;
    TrayMouseRoutine m_mouseCallback;
    std::uint32_t m_taskbarCreatedMessage = 0;
    ui::TimerUnit *m_balloonTimer;
};

} // namespace tess
