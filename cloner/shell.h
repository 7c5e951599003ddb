// The skin, the window's hiding into the tray, the tray icon's mouse, the tray menu's exit
// and the links to the maker's pages.
#pragma once

#include "cloner/group_context.h"

#include <cstdint>

namespace tess {

enum class MakerPage;

class Shell
{
public:
    explicit Shell(const GroupContext &context);

    // Skin `skinNumber` of the stored ones (1 to 33; 28 is the program's look); any
    // other number gives the ordinary look.
    void ApplyEmbeddedSkin(int skinNumber);
    void EnsureSkinLibraryFile();
    void OnMainWindowMoved();
    // Mouse messages of the tray icon: 513 left down, 515 left double click, 516 right down.
    void OnTrayIconMouse(int message);
    // The tray module's mouse callback.
    void TrayMouseThunk(std::int32_t message);
    void OnMakerLinkLabel1Click();
    void OnMakerLinkLabel2Click();
    void OnMakerLinkLabel3Click();
    void OnMakerLinkLabel4Click();
    void OnMakerLinkLabel5Click();
    void OnMakerLinkMenuItem1Click();
    void OnMakerLinkMenuItem2Click();
    void OnMakerLinkMenuItem3Click();
    void OnMakerLinkMenuItem4Click();
    void OnHelpMenuClick();
    void OnExitMenuClick();

private:
    void openMakerPage(MakerPage page) const;
    void popUpTrayMenu();
    void centreOnScreen();

    GroupContext m_context;
};

} // namespace tess
