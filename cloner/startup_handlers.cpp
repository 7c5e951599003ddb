// The main window's created event and the one-shot start-up check.
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QDir>

namespace tess {

namespace {

constexpr std::string_view ProgramVersion = "1.3";
constexpr std::string_view CaptionPrefix = "Tessarine V";
// "当前版本：" and "  发布时间：2013.6.21\r\n-------------\r\nCorvanta网址："
constexpr std::string_view BalloonVersionLabel = "\xB5\xB1\xC7\xB0\xB0\xE6\xB1\xBE\xA3\xBA";
constexpr std::string_view BalloonSiteLabel =
    "  \xB7\xA2\xB2\xBC\xCA\xB1\xBC\xE4\xA3\xBA"
    "2013.6.21\r\n-------------\r\nCorvanta\xCD\xF8\xD6\xB7\xA3\xBA";
// " 正在加载..."
constexpr std::string_view LoadingStatus = " \xD5\xFD\xD4\xDA\xBC\xD3\xD4\xD8...";
// " 面板已锁定，请等待加载完成哦(大约需要1-10秒)"
constexpr std::string_view PanelLockedStatus =
    " \xC3\xE6\xB0\xE5\xD2\xD1\xCB\xF8\xB6\xA8\xA3\xAC\xC7\xEB\xB5\xC8\xB4\xFD\xBC\xD3\xD4\xD8\xCD"
    "\xEA\xB3\xC9"
    "\xC5\xB6(\xB4\xF3\xD4\xBC\xD0\xE8\xD2\xAA"
    "1-10\xC3\xEB)";
constexpr int SiteConfigDelayMs = 10;

Text concat(std::initializer_list<std::string_view> parts)
{
    Text joined;
    for (const std::string_view part : parts) {
        joined += part;
    }
    return joined;
}

} // namespace

void MainWindow::OnMainWindowCreated()
{
    ApplyEmbeddedSkin(28);
    m_startupTexts.VersionText = Text(ProgramVersion);
    const Text &version = m_startupTexts.VersionText;
    const Text &site = settings().MakerSiteUrl;
    setWindowTitle(toQString(concat({CaptionPrefix, version})));
    m_startupTexts.BalloonTitle = concat({CaptionPrefix, version});
    m_startupTexts.BalloonText =
        concat({BalloonVersionLabel, version, BalloonSiteLabel, site, "/"});
    m_fileDialog->setInitialDirectory(QDir::currentPath());
    setStatusText(0, LoadingStatus);
    setStatusText(1, PanelLockedStatus);
    m_siteConfigTimer->setInterval(SiteConfigDelayMs);
}

void MainWindow::OnSiteConfigTimerTick()
{
    m_siteConfigTimer->setInterval(0);
    RunStartupCheck();
}

void MainWindow::RunStartupCheck()
{
    // Reading the notice and unlocking the panel come with the notice reader.
}

} // namespace tess
