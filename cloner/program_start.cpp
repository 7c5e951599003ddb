/*
 * Builds the program's globals, ties their freeing to the framework's exit routine, runs the
 * toolkit's module initialisers, and creates and loads the main window. freeGlobals resets the
 * state but carries the tray module's pointer over, so the module outlives every reset.
 */
#include "cloner/program_start.h"

#include "cloner/main_window.h"
#include "platform/framework_ui.h"
#include "toolkit/http_download.h"

namespace tess {

ProgramGlobals::ProgramGlobals(const Settings &settings, tray::TrayShell &trayShell,
                               EndProgramRoutine endProgram)
    : settings(settings), trayModule(trayShell, std::move(endProgram))
{
    state.TrayModule = &trayModule;
    // The routine captures `this`, so the destructor must clear it before any member is gone.
    ui::setExitRoutine([this] { freeGlobals(); });
}

ProgramGlobals::~ProgramGlobals()
{
    // Nothing may call back into globals that are gone.
    ui::setExitRoutine({});
    // Done in the body, so the window goes while the state, the tray module and the settings it
    // was given still exist.
    mainWindow.reset();
}

void ProgramGlobals::freeGlobals()
{
    ClonerState released;
    released.TrayModule = state.TrayModule; // the module goes with the program itself
    state = std::move(released);
}

void RunModuleInitialisers(ProgramGlobals &globals)
{
    globals.trayModule.RegisterTaskbarCreatedMessage();
    InitWinsockModule();
}

int StartupLoadMainWindow(ProgramGlobals &globals)
{
    globals.mainWindow = std::make_unique<MainWindow>(globals.state, globals.settings);
    globals.mainWindow->load();
    return 0;
}

} // namespace tess
