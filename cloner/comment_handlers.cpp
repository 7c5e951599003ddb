// Importing the comments.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnImportCommentsButtonClick() {}

} // namespace tess
