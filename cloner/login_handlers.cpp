// Login window and logout.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnLoginButtonClick() {}

void MainWindow::OnLogoutButtonClick() {}

} // namespace tess
