// The program's one main window: it owns the units of its template (and the faceless
// ones: timers, the file dialog, the status bar's parts) and binds each event to the
// handler group that handles it. The handlers themselves live in the groups.
#pragma once

#include "cloner/group_context.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Ui {
class MainWindow;
}

namespace tess {

namespace browser {
class BrowserView;
}
struct Groups;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int OuterWidth = 668;
    static constexpr int OuterHeight = 650;

    MainWindow(ClonerState &state, const Settings &settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window centred and raises its created event, then its moved event.
    // Returns once the created handler has run.
    void load();

    Ui::MainWindow &units() { return *m_ui; }
    MainUnits &mainUnits() { return *m_units; }
    Groups &groups() { return *m_groups; }
    ItemList &items() { return *m_items; }
    HintLine &hint() { return *m_hint; }
    StatusBar &statusParts() { return *m_statusBar; }
    ClonerState &state() { return m_state; }

    // The help page's browser; null until that page has been shown once.
    browser::BrowserView *helpBrowser() const { return m_helpBrowser; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setUpWindow();
    void setUpUnits();
    void bindEvents();
    void bindMouseAndFocusEvents();
    void alignPagesToTabControl();
    void onTabPageChanged(int page);
    void createHelpBrowser();

    // Events that Qt gives no signal for, bound to their handlers by unit.
    using UnitHandler = std::pair<QObject *, std::function<void()>>;

    ClonerState &m_state;
    const Settings &m_settings;
    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<MainUnits> m_units;
    std::unique_ptr<StatusBar> m_statusBar;
    std::unique_ptr<ItemList> m_items;
    std::unique_ptr<HintLine> m_hint;
    std::unique_ptr<Groups> m_groups;
    std::vector<UnitHandler> m_leftButtonHandlers;
    std::vector<UnitHandler> m_lostFocusHandlers;
    browser::BrowserView *m_helpBrowser = nullptr;
    bool m_loaded = false;
    bool m_pagesAligned = false;
    // How far each page's units have been moved to stand where the template puts them.
    std::vector<QPoint> m_pageOffsets;
};

} // namespace tess
