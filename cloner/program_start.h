// Program start after the framework's own: the program's globals with their exit routine,
// the toolkit's module initialisers, and the loading of the main window.
#pragma once

#include "cloner/state.h"
#include "toolkit/tray_icon.h"

#include <memory>

namespace tess {

class MainWindow;
struct Settings;

// The program's globals and the modules that start with the program. Making them
// registers the exit routine that frees the globals when the program ends.
class ProgramGlobals
{
public:
    ProgramGlobals(const Settings &settings, tray::TrayShell &trayShell,
                   EndProgramRoutine endProgram = ui::endProgram);
    ~ProgramGlobals();
    ProgramGlobals(const ProgramGlobals &) = delete;
    ProgramGlobals &operator=(const ProgramGlobals &) = delete;

    const Settings &settings;
    ClonerState state;
    TrayIconModule trayModule;
    std::unique_ptr<MainWindow> mainWindow;

private:
    void freeGlobals();
};

// The toolkit's module initialisers in the order of their modules: the tray module's.
void RunModuleInitialisers(ProgramGlobals &globals);

// Loads the main window (no owner, not modal); returns 0 once its created event has run.
int StartupLoadMainWindow(ProgramGlobals &globals);

} // namespace tess
