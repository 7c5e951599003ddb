// Until the update window and the updater check join the program, the start-up check's
// update path shows nothing and starts nothing it cannot verify: a present updater counts
// as not verified, so the manual download page opens instead.
#include "cloner/update_entry.h"

#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"

#include <filesystem>

namespace tess {

void showUpdateWindowModal(QWidget & /*owner*/, ClonerState & /*state*/,
                           const Settings & /*settings*/)
{
}

void startCheckedUpdater(const Settings & /*settings*/, const Text &manualPageUrl)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(ui::programDirectoryPath() / "rv_update.exe", error)) {
        return;
    }
    ui::openAddress(toQString(manualPageUrl));
}

} // namespace tess
