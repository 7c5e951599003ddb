#include "cloner/shell.h"

#include "cloner/settings.h"
#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"

#include <QWidget>

namespace tess {

Shell::Shell(const GroupContext &context) : m_context(context) {}

void Shell::openMakerPage(MakerPage page) const
{
    ui::openAddress(toQString(m_context.settings.makerPageUrl(page)));
}

void Shell::ApplyEmbeddedSkin(int /*skinNumber*/)
{
    // The window keeps its ordinary look until the skins are built in.
}

void Shell::OnMainWindowMoved()
{
    // Hiding in the tray on minimise comes with the tray shell.
}

void Shell::OnTrayIconMouse(int /*message*/) {}

void Shell::OnMakerLinkLabel1Click()
{
    openMakerPage(MakerPage::ForumBoard);
}

void Shell::OnMakerLinkLabel2Click()
{
    openMakerPage(MakerPage::Tool1);
}

void Shell::OnMakerLinkLabel3Click()
{
    openMakerPage(MakerPage::Tool2);
}

void Shell::OnMakerLinkLabel4Click()
{
    openMakerPage(MakerPage::Tool3);
}

void Shell::OnMakerLinkLabel5Click()
{
    openMakerPage(MakerPage::Tool4);
}

void Shell::OnMakerLinkMenuItem1Click()
{
    openMakerPage(MakerPage::Tool1);
}

void Shell::OnMakerLinkMenuItem2Click()
{
    openMakerPage(MakerPage::Tool2);
}

void Shell::OnMakerLinkMenuItem3Click()
{
    openMakerPage(MakerPage::Tool3);
}

void Shell::OnMakerLinkMenuItem4Click()
{
    openMakerPage(MakerPage::Tool4);
}

void Shell::OnHelpMenuClick()
{
    openMakerPage(MakerPage::HelpPage);
}

void Shell::OnExitMenuClick()
{
    m_context.units.window.close();
}

} // namespace tess
