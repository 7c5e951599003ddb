// A notification area for tests: remembers every call the tray module makes and answers
// as told, and plays the shell's side (mouse actions, a re-created taskbar).
#pragma once

#include "platform/tray_shell.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <vector>

namespace tess::testing {

class FakeTrayShell : public tray::TrayShell
{
public:
    struct Call
    {
        tray::NotifyMessage message;
        tray::NotifyIconData data;
    };

    std::uint32_t registerWindowMessage(std::string_view name) override
    {
        std::string folded(name);
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto [it, added] = m_registered.try_emplace(
            folded, 0xC000u + static_cast<std::uint32_t>(m_registered.size()));
        return it->second;
    }

    bool notifyIcon(tray::NotifyMessage message, const tray::NotifyIconData &data) override
    {
        calls.push_back({message, data});
        window = data.hWnd; // the window that asked, told of a new taskbar later
        if (!accepts) {
            return false;
        }
        switch (message) {
        case tray::NotifyMessage::Add:
            if (shown) {
                return false; // the shell has that icon already
            }
            shown = true;
            applyIconFields(data);
            return true;
        case tray::NotifyMessage::Modify:
            if (!shown) {
                return false;
            }
            applyIconFields(data);
            if ((data.uFlags & tray::FlagInfo) != 0) {
                balloonTitle = data.szInfoTitle;
                balloonText = data.szInfo;
            }
            return true;
        case tray::NotifyMessage::Delete:
            if (!shown) {
                return false;
            }
            shown = false;
            return true;
        }
        return false;
    }

    // The user acts on the icon: the shell sends the callback message to the window.
    void mouse(std::intptr_t mouseMessage) const
    {
        if (shown && window) {
            tray::WindowMessageEvent event(callbackMessage, 1, mouseMessage);
            QCoreApplication::sendEvent(window, &event);
        }
    }

    // The taskbar went away with its icons and came back.
    void recreateTaskbar()
    {
        shown = false;
        balloonTitle.clear();
        balloonText.clear();
        if (window) {
            tray::WindowMessageEvent event(registerWindowMessage("TaskbarCreated"), 0, 0);
            QCoreApplication::sendEvent(window, &event);
        }
    }

    std::size_t count(tray::NotifyMessage message) const
    {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [message](const Call &c) { return c.message == message; }));
    }

    bool accepts = true;
    std::vector<Call> calls;
    // What the notification area shows.
    bool shown = false;
    QPointer<QWidget> window; // the last window that called
    std::uint32_t callbackMessage = 0;
    QIcon icon;
    Text tip;
    Text balloonTitle;
    Text balloonText;

private:
    void applyIconFields(const tray::NotifyIconData &data)
    {
        if ((data.uFlags & tray::FlagMessage) != 0) {
            callbackMessage = data.uCallbackMessage;
        }
        if ((data.uFlags & tray::FlagIcon) != 0) {
            icon = data.hIcon;
        }
        if ((data.uFlags & tray::FlagTip) != 0) {
            tip = data.szTip;
        }
    }

    std::map<std::string, std::uint32_t> m_registered;
};

} // namespace tess::testing
