// Config.ini: the magazine ids and the auto-clone box.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnSourceMagazineIdLostFocus() {}

void MainWindow::OnTargetMagazineIdLostFocus() {}

void MainWindow::OnAutoCloneCheckClick() {}

} // namespace tess
