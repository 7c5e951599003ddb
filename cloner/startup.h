// The main window's created event and the one-shot start-up check.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class Shell;
class SettingsFile;

class Startup
{
public:
    Startup(const GroupContext &context, Shell &shell, SettingsFile &settingsFile);

    void OnMainWindowCreated();
    void OnSiteConfigTimerTick();
    void RunStartupCheck();

private:
    // The notice could not be read, or holds too few fields for its path.
    void keepPanelLocked();

    GroupContext m_context;
    Shell &m_shell;
    SettingsFile &m_settingsFile;
};

} // namespace tess
