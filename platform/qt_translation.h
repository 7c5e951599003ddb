// Qt's own texts (the file dialog, the edit boxes' context menus, the standard buttons) and
// the program's formatting (sizes, dates, file types) in the language of the rest of the
// program, as the system's own dialogs would be.
#pragma once

namespace tess::ui {

// Makes Chinese (China) the program's locale, then loads Qt's Chinese translation from Qt's
// translation folder and installs it on the application, which must exist, with the few
// texts of the file dialog that it lacks. False when the translation is not there: Qt's own
// texts then stay English.
bool installQtTranslation();

} // namespace tess::ui
