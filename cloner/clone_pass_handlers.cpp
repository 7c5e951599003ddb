// The clone passes, the stop button and the interval boxes.
#include "cloner/main_window.h"

namespace tess {

void MainWindow::OnCloneButtonClick() {}

void MainWindow::OnStopButtonClick() {}

void MainWindow::OnMinIntervalChanged() {}

void MainWindow::OnMaxIntervalChanged() {}

void MainWindow::OnCloneMonitorTimerTick() {}

} // namespace tess
