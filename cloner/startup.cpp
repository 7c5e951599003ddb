#include "cloner/startup.h"

#include "cloner/settings.h"
#include "cloner/shell.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QDir>
#include <QWidget>

namespace tess {

using namespace literals;

namespace {

constexpr int DefaultSkin = 28;
constexpr int SiteConfigDelayMs = 10;

} // namespace

Startup::Startup(const GroupContext &context, Shell &shell, SettingsFile &settingsFile)
    : m_context(context), m_shell(shell), m_settingsFile(settingsFile)
{
}

void Startup::OnMainWindowCreated()
{
    m_shell.ApplyEmbeddedSkin(DefaultSkin);
    ClonerState &state = m_context.state;
    state.VersionText = "1.3";
    const Text caption = "Tessarine V" + state.VersionText;
    m_context.units.window.setWindowTitle(toQString(caption));
    state.BalloonTitle = caption;
    state.BalloonText = "当前版本："_gbk + state.VersionText +
                        "  发布时间：2013.6.21\r\n-------------\r\nCorvanta网址："_gbk +
                        m_context.settings.MakerSiteUrl + "/";
    m_context.units.fileDialog.setInitialDirectory(QDir::currentPath());
    m_context.statusBar.setText(0, " 正在加载..."_gbk);
    m_context.statusBar.setText(1, " 面板已锁定，请等待加载完成哦(大约需要1-10秒)"_gbk);
    m_context.units.siteConfigTimer.setInterval(SiteConfigDelayMs);
}

void Startup::OnSiteConfigTimerTick()
{
    m_context.units.siteConfigTimer.setInterval(0);
    RunStartupCheck();
}

void Startup::RunStartupCheck()
{
    // Reading the notice and unlocking the panel come with the notice reader.
}

} // namespace tess
