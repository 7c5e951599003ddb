// The skin, the window's hiding into the tray, the tray icon's mouse, the tray menu's exit
// and the links to the maker's pages.
#pragma once

#include "cloner/group_context.h"

namespace tess {

enum class MakerPage;

class Shell
{
public:
    explicit Shell(const GroupContext &context);

    void ApplyEmbeddedSkin(int skinNumber);
    void OnMainWindowMoved();
    // Mouse messages of the tray icon: 513 left down, 515 left double click, 516 right down.
    void OnTrayIconMouse(int message);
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

    GroupContext m_context;
};

} // namespace tess
