// What every handler group is built from: the main window's units, the program's state
// and settings, and the shared pieces over the units that several groups use.
#pragma once

class QWidget;

namespace Ui {
class MainWindow;
}

namespace tess {

namespace ui {
class TimerUnit;
class FileDialogUnit;
} // namespace ui

struct ClonerState;
struct Settings;
class ItemList;
class HintLine;
class StatusBar;

// The units of MainWindow's template, and the faceless units (timers, dialog) it adds.
struct MainUnits
{
    Ui::MainWindow &ui;
    QWidget &window;
    ui::TimerUnit &siteConfigTimer;   // 时钟_网站配置
    ui::TimerUnit &cloneMonitorTimer; // 时钟_监测间隔
    ui::TimerUnit &clockTimer;        // 时钟_现在时间
    ui::FileDialogUnit &fileDialog;   // 通用对话框1
};

struct GroupContext
{
    MainUnits &units;
    ClonerState &state;
    const Settings &settings;
    ItemList &items;
    HintLine &hint;
    StatusBar &statusBar;
};

} // namespace tess
