#include "platform/tray_shell.h"

#include "platform/codepage.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>

namespace tess::tray {

namespace {

constexpr std::uint32_t FirstRegisteredMessage = 0xC000;
constexpr std::string_view TaskbarCreatedName = "TaskbarCreated";
// How often the shell looks whether a notification area has (re)appeared.
constexpr int AreaWatchMs = 1000;
// How long a balloon stays when the caller leaves it to the shell.
constexpr int BalloonShownMs = 10000;

std::string foldedName(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return folded;
}

QSystemTrayIcon::MessageIcon balloonIcon(std::uint32_t infoFlags)
{
    switch (infoFlags & 0xF) {
    case InfoInformation:
        return QSystemTrayIcon::Information;
    case InfoWarning:
        return QSystemTrayIcon::Warning;
    case InfoError:
        return QSystemTrayIcon::Critical;
    default:
        return QSystemTrayIcon::NoIcon;
    }
}

std::intptr_t mouseMessage(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return LeftButtonDown;
    case QSystemTrayIcon::DoubleClick:
        return LeftDoubleClick;
    case QSystemTrayIcon::Context:
        return RightButtonDown;
    case QSystemTrayIcon::MiddleClick:
        return MiddleButtonDown;
    default:
        return 0;
    }
}

std::uint32_t readLe(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

void appendLe(QByteArray &out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

WindowMessageEvent::WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam)
    : QEvent(eventType()), m_message(message), m_wParam(wParam), m_lParam(lParam)
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

struct TrayShellQt::Entry
{
    QPointer<QWidget> window;
    std::uint32_t id = 0;
    std::uint32_t callbackMessage = 0;
    std::unique_ptr<QSystemTrayIcon> icon;
};

TrayShellQt::TrayShellQt(QObject *parent) : QObject(parent) {}

TrayShellQt::~TrayShellQt() = default;

std::uint32_t TrayShellQt::registerWindowMessage(std::string_view name)
{
    if (name.empty()) {
        return 0;
    }
    const auto [it, added] = m_registered.try_emplace(
        foldedName(name), FirstRegisteredMessage + static_cast<std::uint32_t>(m_registered.size()));
    return it->second;
}

TrayShellQt::Entry *TrayShellQt::find(const NotifyIconData &data)
{
    for (const auto &entry : m_entries) {
        if (entry->window == data.hWnd && entry->id == data.uID) {
            return entry.get();
        }
    }
    return nullptr;
}

bool TrayShellQt::notifyIcon(NotifyMessage message, const NotifyIconData &data)
{
    if (data.hWnd.isNull()) {
        return false;
    }
    Entry *entry = find(data);
    if (message == NotifyMessage::Add) {
        watchNotificationArea();
        watchIconWindows();
        if (entry != nullptr || !QSystemTrayIcon::isSystemTrayAvailable()) {
            return false;
        }
        auto added = std::make_unique<Entry>();
        added->window = data.hWnd;
        added->id = data.uID;
        added->icon = std::make_unique<QSystemTrayIcon>();
        Entry *raw = added.get();
        connect(added->icon.get(), &QSystemTrayIcon::activated, this,
                [raw](QSystemTrayIcon::ActivationReason reason) {
                    const std::intptr_t mouse = mouseMessage(reason);
                    if (mouse != 0 && raw->callbackMessage != 0 && raw->window) {
                        QCoreApplication::postEvent(
                            raw->window,
                            new WindowMessageEvent(raw->callbackMessage, raw->id, mouse));
                    }
                });
        m_entries.push_back(std::move(added));
        entry = raw;
    } else if (entry == nullptr) {
        return false;
    }
    if (message == NotifyMessage::Delete) {
        std::erase_if(m_entries, [entry](const auto &e) { return e.get() == entry; });
        return true;
    }
    if ((data.uFlags & FlagMessage) != 0) {
        entry->callbackMessage = data.uCallbackMessage;
    }
    if ((data.uFlags & FlagIcon) != 0) {
        entry->icon->setIcon(data.hIcon);
    }
    if ((data.uFlags & FlagTip) != 0) {
        entry->icon->setToolTip(shellText(data.szTip));
    }
    if (message == NotifyMessage::Add) {
        entry->icon->show();
    }
    if ((data.uFlags & FlagInfo) != 0) {
        // Empty texts take the balloon away.
        entry->icon->showMessage(shellText(data.szInfoTitle), shellText(data.szInfo),
                                 balloonIcon(data.dwInfoFlags), BalloonShownMs);
    }
    return true;
}

QRect TrayShellQt::iconGeometry(const QWidget *window, std::uint32_t id) const
{
    for (const auto &entry : m_entries) {
        if (entry->window == window && entry->id == id && entry->icon->isVisible()) {
            return entry->icon->geometry();
        }
    }
    return {};
}

// On X11 an icon is a small window of the program's own, docked in the notification area
// (Qt's QSystemTrayIconSys); a modal window would block its clicks like any other
// window's. Qt makes such windows anew when a notification area comes back, also while a
// modal window is up, and Qt tells a window that it is blocked as it shows it: so every
// window of the program is watched, from before the first icon is shown.
void TrayShellQt::watchIconWindows()
{
    if (!m_watchingIconWindows) {
        m_watchingIconWindows = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
}

// An icon window that a modal window blocks becomes that modal window's (transient)
// child: Qt never blocks a window for a modal ancestor, so the icon keeps its clicks
// while the program's windows stay blocked. Popups (the tray menu) are never blocked.
bool TrayShellQt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked && watched->isWidgetType() &&
        watched->inherits("QSystemTrayIconSys")) {
        QWindow *icon = static_cast<QWidget *>(watched)->windowHandle();
        QWindow *modal = QGuiApplication::modalWindow();
        if (icon != nullptr && modal != nullptr && icon != modal) {
            icon->setTransientParent(modal); // Qt looks again: the icon is not blocked
        }
    }
    return QObject::eventFilter(watched, event);
}

// The shell of Windows tells every top-level window "TaskbarCreated" when its taskbar
// comes (back); here a notification area that appears stands for that. Its icons went
// with the area that went away.
void TrayShellQt::watchNotificationArea()
{
    if (m_areaWatch != nullptr) {
        return;
    }
    m_areaAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_areaWatch = new QTimer(this);
    connect(m_areaWatch, &QTimer::timeout, this, [this] {
        const bool available = QSystemTrayIcon::isSystemTrayAvailable();
        const bool appeared = available && !m_areaAvailable;
        m_areaAvailable = available;
        if (!appeared) {
            return;
        }
        m_entries.clear();
        const std::uint32_t taskbarCreated = registerWindowMessage(TaskbarCreatedName);
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            QCoreApplication::postEvent(window, new WindowMessageEvent(taskbarCreated, 0, 0));
        }
    });
    m_areaWatch->start(AreaWatchMs);
}

QString shellText(std::string_view gbk)
{
    gbk = gbk.substr(0, gbk.find('\0'));
    // A field cut after a lead byte shows the characters before it.
    if (text::endsInLoneLeadByte(gbk)) {
        gbk.remove_suffix(1);
    }
    return QString::fromStdU16String(codepage::toUtf16(gbk, codepage::Gbk));
}

QIcon createIconFromResource(std::string_view image)
{
    static constexpr std::string_view PngSignature = "\x89PNG\r\n\x1A\n";
    static constexpr std::uint32_t InfoHeaderSize = 40;
    static constexpr std::uint32_t IcoHeaderBytes = 6 + 16;
    QImage decoded;
    if (image.starts_with(PngSignature)) {
        decoded.loadFromData(QByteArrayView(image.data(), static_cast<qsizetype>(image.size())),
                             "PNG");
    } else if (image.size() >= InfoHeaderSize && readLe(image, 0, 4) >= InfoHeaderSize) {
        // A bitmap of an .ico file: give it back its one-entry directory and let the
        // image reader take it.
        const std::uint32_t width = readLe(image, 4, 4);
        const std::uint32_t height = readLe(image, 8, 4) / 2;
        QByteArray ico;
        appendLe(ico, 0, 2);
        appendLe(ico, 1, 2);
        appendLe(ico, 1, 2);
        appendLe(ico, width >= 256 ? 0 : width, 1);
        appendLe(ico, height >= 256 ? 0 : height, 1);
        appendLe(ico, 0, 1);
        appendLe(ico, 0, 1);
        appendLe(ico, 1, 2);
        appendLe(ico, readLe(image, 14, 2), 2);
        appendLe(ico, static_cast<std::uint32_t>(image.size()), 4);
        appendLe(ico, IcoHeaderBytes, 4);
        ico.append(image.data(), static_cast<qsizetype>(image.size()));
        decoded.loadFromData(ico, "ICO");
    }
    if (decoded.isNull()) {
        return {};
    }
    return QIcon(QPixmap::fromImage(decoded));
}

} // namespace tess::tray
