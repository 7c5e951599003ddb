/*
 * Runs the main window's start-up. On creation it applies skin 28, adds the tray icon, sets the
 * caption and the balloon texts, shows the loading status and arms the site-config timer. The
 * timer's tick runs RunStartupCheck. The check reads the remote notice, caches the record in
 * Config.ini and then acts on its fields. It ends the program when the service is paused, shows
 * the update window and starts the updater when a newer version is announced, or unlocks the panel
 * and restores the saved settings. A record too short for the path it takes leaves the panel
 * locked.
 */
#include "cloner/startup.h"

#include "cloner/notice_reader.h"
#include "cloner/settings.h"
#include "cloner/settings_file.h"
#include "cloner/shell.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "cloner/update_entry.h"
#include "platform/framework_ui.h"
#include "platform/ini.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "toolkit/tray_icon.h"
#include "ui_main_window.h"

#include <QDir>
#include <QLoggingCategory>
#include <QWidget>
#include <algorithm>

// At QtWarningMsg by default, the qCInfo lines below appear only when this category is enabled for
// info.
Q_LOGGING_CATEGORY(lcStartup, "tessarine.startup", QtWarningMsg)

namespace tess {

using namespace literals;

namespace {

constexpr int DefaultSkin = 28;
constexpr int SiteConfigDelayMs = 10;
// This program's version as the notice counts versions.
constexpr int ProgramVersionNumber = 130;
// How many fields each path of the check needs.
constexpr std::size_t FieldsToDecide = 2;
// A path needs one field more than the highest index it reads. Two fields reach SwitchField (1),
// eight reach PanelPageField (7), and nine reach ManualPageField (8).
constexpr std::size_t FieldsToUnlock = 8;
constexpr std::size_t FieldsToUpdate = 9;
constexpr int LastPanelPage = 1;

int fieldNumber(const TextArray &fields, NoticeField field)
{
    return text::toInteger(noticeField(fields, field));
}

} // namespace

Startup::Startup(const GroupContext &context, Shell &shell, SettingsFile &settingsFile)
    : m_context(context), m_shell(shell), m_settingsFile(settingsFile)
{
}

void Startup::OnMainWindowCreated()
{
    m_shell.ApplyEmbeddedSkin(DefaultSkin);
    ClonerState &state = m_context.state;
    const Settings &settings = m_context.settings;
    state.VersionText = "1.3";
    if (state.TrayModule != nullptr) {
        // Without an icon of its own the window simply has no tray icon.
        Shell &shell = m_shell;
        // The callback holds the Shell by reference and relies on it living as long as the icon
        // can call back.
        state.TrayModule->TrayAddIcon(
            m_context.units.window, std::nullopt,
            "Corvanta旗下软件\r\n名称：Tessarine\r\nCorvanta网址："_gbk + settings.MakerSiteUrl +
                "/",
            [&shell](std::int32_t message) { shell.TrayMouseThunk(message); });
    }
    const Text caption = "Tessarine V" + state.VersionText;
    m_context.units.window.setWindowTitle(toQString(caption));
    state.BalloonTitle = caption;
    state.BalloonText = "当前版本："_gbk + state.VersionText +
                        "  发布时间：2013.6.21\r\n-------------\r\nCorvanta网址："_gbk +
                        settings.MakerSiteUrl + "/";
    m_context.units.fileDialog.setInitialDirectory(QDir::currentPath());
    m_context.statusBar.setText(0, " 正在加载..."_gbk);
    m_context.statusBar.setText(1, " 面板已锁定，请等待加载完成哦(大约需要1-10秒)"_gbk);
    // The check runs from this timer's tick rather than here, so creation finishes before the
    // notice is fetched.
    m_context.units.siteConfigTimer.setInterval(SiteConfigDelayMs);
}

void Startup::OnSiteConfigTimerTick()
{
    m_context.units.siteConfigTimer.setInterval(0);
    RunStartupCheck();
}

void Startup::RunStartupCheck()
{
    ClonerState &state = m_context.state;
    const Settings &settings = m_context.settings;
    TextArray fields;
    // `fields` are filled only when a record is found, so an empty record leaves them empty.
    const Text record = ReadNotice(state.NoticeReaderObject, settings, fields);
    // Also an empty record: one cached at an earlier start must not outlive this one.
    writeConfigValue(config::Configuration, config::CachedNotice, record);

    if (record.empty() || fields.size() < FieldsToDecide) {
        keepPanelLocked();
        return;
    }
    // The switch comes before the version: a paused service ends even when an update is due.
    if (fieldNumber(fields, NoticeField::SwitchField) == 0) {
        qCInfo(lcStartup) << "service paused";
        ui::messageBox(
            toQString("软件已暂停服务!如有疑问请联系QQ："_gbk + settings.ServiceContactNumber),
            toQString("提示"_gbk), ui::StyleExclamation);
        ui::endProgram(0);
        return;
    }
    // A notice version of 131 takes the update path; 130 or less goes on to the unlock.
    if (fieldNumber(fields, NoticeField::VersionField) > ProgramVersionNumber) {
        if (fields.size() < FieldsToUpdate) {
            keepPanelLocked();
            return;
        }
        qCInfo(lcStartup) << "update announced";
        // The update window gets two sources for the notice: the record just cached in Config.ini,
        // and a fresh read through the same reader.
        const UpdateNoticeSource notice{[] {
                                            return ini::readValue(configFilePath(),
                                                                  config::Configuration,
                                                                  config::CachedNotice);
                                        },
                                        [&state, &settings] {
                                            TextArray read;
                                            ReadNotice(state.NoticeReaderObject, settings, read);
                                            return read;
                                        }};
        // The window is modal, so the manual page is stored and the updater started only after it
        // closes. The program then ends with 0 in every case.
        showUpdateWindowModal(&m_context.units.window, state, settings, notice);
        state.ManualDownloadPage = noticeField(fields, NoticeField::ManualPageField);
        StartVerifiedUpdater(state, settings);
        ui::endProgram(0);
        return;
    }
    if (fields.size() < FieldsToUnlock) {
        keepPanelLocked();
        return;
    }
    QTabWidget *panel = m_context.units.ui.选择夹1;
    panel->setEnabled(true);
    // Only pages 0 and 1 exist: a notice page of 5 opens page 1, and -2 opens page 0.
    panel->setCurrentIndex(
        std::clamp(fieldNumber(fields, NoticeField::PanelPageField), 0, LastPanelPage));
    // Restored only after the panel is enabled, so a locked start never fills the boxes.
    m_settingsFile.RestoreSavedSettings();
    m_context.statusBar.setText(0, " 加载完成！"_gbk);
    m_context.statusBar.setText(1, " 面板已解锁，可以开始采集了哦~"_gbk);
    qCInfo(lcStartup) << "panel unlocked";
}

void Startup::keepPanelLocked()
{
    // Only the status texts and a message box change; the panel is not enabled and the program
    // keeps running.
    qCInfo(lcStartup) << "no notice: the panel stays locked";
    m_context.statusBar.setText(0, " 加载失败！"_gbk);
    m_context.statusBar.setText(1, " 无法连接到服务器，面板已锁定，请检查网络后重新打开软件"_gbk);
    ui::messageBox(toQString("无法连接到服务器!部分功能可能无法使用"_gbk), toQString("提示"_gbk),
                   ui::StyleExclamation);
}

} // namespace tess
