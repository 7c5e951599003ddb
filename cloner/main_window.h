// The program's one main window: the units of its template, the events bound to the
// handlers, and the few window operations the handlers share (status bar parts, timers,
// the file dialog). Handlers live in one source file per group.
#pragma once

#include "platform/framework_ui.h"
#include "platform/text.h"

#include <QMainWindow>
#include <array>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QWebEngineView;

namespace Ui {
class MainWindow;
}

namespace tess {

// Texts that the created handler sets once and others only read.
struct StartupTexts
{
    Text VersionText;
    Text BalloonTitle;
    Text BalloonText;
};

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int OuterWidth = 668;
    static constexpr int OuterHeight = 650;
    static constexpr int StatusPartCount = 2;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window centred and raises its created event, then its moved event.
    // Returns once the created handler has run.
    void load();

    Ui::MainWindow &units() { return *m_ui; }
    ui::TimerUnit &siteConfigTimer() { return *m_siteConfigTimer; }
    ui::TimerUnit &cloneMonitorTimer() { return *m_cloneMonitorTimer; }
    ui::TimerUnit &clockTimer() { return *m_clockTimer; }
    ui::FileDialogUnit &fileDialog() { return *m_fileDialog; }
    const StartupTexts &startupTexts() const { return m_startupTexts; }

    // Status bar `状态条1`: parts 0 and 1.
    void setStatusText(int part, std::string_view text);
    Text statusText(int part) const;

    // The help page's browser; null until that page has been shown once.
    QWebEngineView *helpBrowser() const { return m_helpBrowser; }

    // Handlers, grouped as their source files are.
    // Start-up and notice check (startup_handlers.cpp).
    void OnMainWindowCreated();
    void OnSiteConfigTimerTick();
    void RunStartupCheck();
    // Skin, tray and maker links (shell_handlers.cpp).
    void ApplyEmbeddedSkin(int skinNumber);
    void OnMainWindowMoved();
    void OnMakerLinkLabel1Click();
    void OnMakerLinkLabel2Click();
    void OnMakerLinkLabel3Click();
    void OnMakerLinkLabel4Click();
    void OnMakerLinkLabel5Click();
    void OnMakerLinkMenuItem1Click();
    void OnMakerLinkMenuItem2Click();
    void OnMakerLinkMenuItem3Click();
    void OnMakerLinkMenuItem4Click();
    void OnHelpMenuClick();
    void OnExitMenuClick();
    // Login and logout (login_handlers.cpp).
    void OnLoginButtonClick();
    void OnLogoutButtonClick();
    // Config.ini (config_handlers.cpp).
    void OnSourceMagazineIdLostFocus();
    void OnTargetMagazineIdLostFocus();
    void OnAutoCloneCheckClick();
    // Collection (collect_handlers.cpp).
    void OnCollectButtonClick();
    // Clone passes and interval boxes (clone_pass_handlers.cpp).
    void OnCloneButtonClick();
    void OnStopButtonClick();
    void OnMinIntervalChanged();
    void OnMaxIntervalChanged();
    void OnCloneMonitorTimerTick();
    // Comment import (comment_handlers.cpp).
    void OnImportCommentsButtonClick();
    // Item lists and the list's menu (item_list_handlers.cpp).
    void OnItemListRightClick();
    void OnSaveItemsButtonClick();
    void OnOpenItemsButtonClick();
    void OnOpenItemMenuClick();
    void OnDeleteItemMenuClick();
    // Developer panel (developer_handlers.cpp).
    void OnClockTimerTick();
    void OnTimestampButtonClick();
    void OnImportTimesButtonClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setUpWindow();
    void setUpUnits();
    void setUpStatusBar();
    void bindEvents();
    void bindMouseAndFocusEvents();
    void alignPagesToTabControl();
    void keepOuterSize();
    void onTabPageChanged(int page);
    void createHelpBrowser();

    // Events that Qt gives no signal for, bound to their handlers by unit.
    using UnitHandler = std::pair<QObject *, void (MainWindow::*)()>;

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::vector<UnitHandler> m_leftButtonHandlers;
    std::vector<UnitHandler> m_lostFocusHandlers;
    ui::TimerUnit *m_siteConfigTimer;
    ui::TimerUnit *m_cloneMonitorTimer;
    ui::TimerUnit *m_clockTimer;
    ui::FileDialogUnit *m_fileDialog;
    std::array<QLabel *, StatusPartCount> m_statusParts{};
    QWebEngineView *m_helpBrowser = nullptr;
    StartupTexts m_startupTexts;
    bool m_loaded = false;
    bool m_pagesAligned = false;
};

} // namespace tess
