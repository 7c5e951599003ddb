// The developer panel beyond the window's edge: clock, timestamp calculator, time import.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnClockTimerTick() {}

void MainWindow::OnTimestampButtonClick() {}

void MainWindow::OnImportTimesButtonClick() {}

} // namespace tess
