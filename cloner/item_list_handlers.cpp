// Saving and opening item lists, and the list's menu.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnItemListRightClick() {}

void MainWindow::OnSaveItemsButtonClick() {}

void MainWindow::OnOpenItemsButtonClick() {}

void MainWindow::OnOpenItemMenuClick() {}

void MainWindow::OnDeleteItemMenuClick() {}

} // namespace tess
