// Collecting a magazine's items into the list.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnCollectButtonClick() {}

} // namespace tess
