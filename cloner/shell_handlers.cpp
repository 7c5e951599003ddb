// The skin, the window's moves into the tray, the tray menu's exit and the links to the
// maker's pages.
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "toolkit/qt_text.h"

namespace tess {

namespace {

void openMakerPage(MakerPage page)
{
    ui::openAddress(toQString(settings().makerPageUrl(page)));
}

} // namespace

void MainWindow::ApplyEmbeddedSkin(int /*skinNumber*/)
{
    // The window keeps its ordinary look until the skins are built in.
}

void MainWindow::OnMainWindowMoved()
{
    // Hiding in the tray on minimise comes with the tray shell.
}

void MainWindow::OnMakerLinkLabel1Click()
{
    openMakerPage(MakerPage::ForumBoard);
}

void MainWindow::OnMakerLinkLabel2Click()
{
    openMakerPage(MakerPage::Tool1);
}

void MainWindow::OnMakerLinkLabel3Click()
{
    openMakerPage(MakerPage::Tool2);
}

void MainWindow::OnMakerLinkLabel4Click()
{
    openMakerPage(MakerPage::Tool3);
}

void MainWindow::OnMakerLinkLabel5Click()
{
    openMakerPage(MakerPage::Tool4);
}

void MainWindow::OnMakerLinkMenuItem1Click()
{
    openMakerPage(MakerPage::Tool1);
}

void MainWindow::OnMakerLinkMenuItem2Click()
{
    openMakerPage(MakerPage::Tool2);
}

void MainWindow::OnMakerLinkMenuItem3Click()
{
    openMakerPage(MakerPage::Tool3);
}

void MainWindow::OnMakerLinkMenuItem4Click()
{
    openMakerPage(MakerPage::Tool4);
}

void MainWindow::OnHelpMenuClick()
{
    openMakerPage(MakerPage::HelpPage);
}

void MainWindow::OnExitMenuClick()
{
    close();
}

} // namespace tess
