#include "cloner/shell.h"

#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/framework_ui.h"
#include "platform/skin.h"
#include "toolkit/qt_text.h"
#include "toolkit/timing.h"
#include "toolkit/tray_icon.h"
#include "ui_main_window.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

// The skins are resources of this library; a program that links it statically has to
// ask for them by name.
static void initialiseSkinResources()
{
    Q_INIT_RESOURCE(skins);
}

namespace tess {

namespace {

constexpr int SkinCount = 33;
// How long the window stays on top when it is called back from the tray.
constexpr std::int32_t OnTopMicroseconds = 1000000;
// The tray menu opens this far left of and above the mouse.
constexpr int MenuOffset = 5;

QByteArray storedSkin(int skinNumber)
{
    initialiseSkinResources();
    QFile skin(QStringLiteral(":/skins/%1.qss").arg(skinNumber));
    return skin.open(QIODevice::ReadOnly) ? skin.readAll() : QByteArray();
}

void setAlwaysOnTop(QWidget &window, bool onTop)
{
    // Changing a window's flags hides it; a shown window comes back without taking the
    // focus, a hidden one (sent to the tray meanwhile) stays hidden.
    const bool shown = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (!shown) {
        return;
    }
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    window.show();
    window.setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (onTop) {
        window.raise();
    }
}

} // namespace

Shell::Shell(const GroupContext &context) : m_context(context) {}

void Shell::openMakerPage(MakerPage page) const
{
    ui::openAddress(toQString(m_context.settings.makerPageUrl(page)));
}

void Shell::EnsureSkinLibraryFile()
{
    // The skins are style sheets compiled into the program: there is no skin library to
    // write beside it.
}

void Shell::ApplyEmbeddedSkin(int skinNumber)
{
    EnsureSkinLibraryFile();
    QByteArray bytes;
    if (skinNumber >= 1 && skinNumber <= SkinCount) {
        bytes = storedSkin(skinNumber);
    }
    skin::attachRes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void Shell::OnMainWindowMoved()
{
    QWidget &window = m_context.units.window;
    if (!window.isMinimized()) {
        return;
    }
    window.hide();
    if (TrayIconModule *tray = m_context.state.TrayModule) {
        tray->TrayShowBalloon(m_context.state.BalloonTitle, m_context.state.BalloonText,
                              tray::InfoInformation);
    }
}

void Shell::TrayMouseThunk(std::int32_t message)
{
    OnTrayIconMouse(message);
}

void Shell::OnTrayIconMouse(int message)
{
    QWidget &window = m_context.units.window;
    switch (message) {
    case tray::RightButtonDown:
        popUpTrayMenu();
        break;
    case tray::LeftButtonDown:
        if (!window.isVisible()) {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            centreOnScreen();
        }
        setAlwaysOnTop(window, true);
        WaitMicroseconds(OnTopMicroseconds);
        setAlwaysOnTop(window, false);
        break;
    case tray::LeftDoubleClick:
        ui::openAddress(toQString(m_context.settings.MakerSiteUrl));
        break;
    default:
        break;
    }
}

void Shell::popUpTrayMenu()
{
    QWidget &window = m_context.units.window;
    if (window.isVisible()) {
        window.activateWindow();
    }
    QMenu *menu = m_context.units.ui.托盘菜单;
    const QPoint mouse = QCursor::pos();
    const QSize size = menu->sizeHint();
    // Right-aligned to the mouse; the chosen item runs its handler through its binding.
    menu->exec(QPoint(mouse.x() - MenuOffset - size.width(), mouse.y() - MenuOffset));
}

void Shell::centreOnScreen()
{
    QWidget &window = m_context.units.window;
    const QScreen *screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    const QSize outer = window.frameGeometry().size();
    window.move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
}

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

// The window's close reaches the tray module's window procedure, which takes the icon
// away and ends the program with 0.
void Shell::OnExitMenuClick()
{
    m_context.units.window.close();
}

} // namespace tess
