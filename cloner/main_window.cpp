#include "cloner/main_window.h"

#include "cloner/groups.h"
#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "platform/browser.h"
#include "platform/framework_ui.h"
#include "platform/window_frame.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStatusBar>

namespace tess {

namespace {

constexpr std::array<int, 4> ItemColumnWidths = {40, 246, 250, 80};
// Space above and below the one line of a list row.
constexpr int ItemRowPadding = 4;
// Where the help browser sits on its page, as the panel units do on theirs.
constexpr QRect HelpBrowserPlace(4, 22, 650, 568);

QPixmap drawWindowIcon()
{
    QPixmap icon(32, 32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(214, 48, 92));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("T"));
    return icon;
}

// The pages the five link labels open, as the strip under them names them. The labels
// have no caption of their own, so these are also their accessible names.
constexpr std::array<const char *, 5> MakerLinkCaptions = {
    "论坛交流", "推广助手", "分享助手", "采集助手", "收藏助手",
};
// The help page's browser, as screen readers and desktop automation name it.
constexpr const char *HelpBrowserName = "使用帮助页面";

// The strip under the five link labels: one caption per page they open.
QPixmap drawLinkStrip(const QWidget &strip, const std::array<QLabel *, 5> &links)
{
    QPixmap picture(strip.size());
    picture.fill(QColor(250, 235, 240));
    QPainter painter(&picture);
    painter.setPen(QColor(214, 48, 92));
    for (std::size_t i = 0; i < links.size(); ++i) {
        const QRect place =
            links.at(i)->geometry().translated(-strip.pos()).intersected(picture.rect());
        painter.drawRect(place.adjusted(2, 2, -3, -3));
        painter.drawText(place, Qt::AlignCenter, QString::fromUtf8(MakerLinkCaptions.at(i)));
    }
    return picture;
}

} // namespace

MainWindow::MainWindow(ClonerState &state, const Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_state(state), m_settings(settings),
      m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    setUpWindow();
    setUpUnits();
    m_statusBar = std::make_unique<StatusBar>(*m_ui->状态条1);
    m_items = std::make_unique<ItemList>(*m_ui->超级列表框1);
    m_hint = std::make_unique<HintLine>(*m_ui->标签_提示);
    m_groups = std::make_unique<Groups>(
        GroupContext{*m_units, m_state, m_settings, *m_items, *m_hint, *m_statusBar});
    bindEvents();
    bindMouseAndFocusEvents();
}

MainWindow::~MainWindow() = default;

void MainWindow::setUpWindow()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(OuterWidth, OuterHeight);
    setWindowIcon(QIcon(drawWindowIcon()));
    m_ui->menuBar->hide();
}

void MainWindow::setUpUnits()
{
    QTabWidget *tab = m_ui->选择夹1;
    // The timers and the dialog are units of the tab control without a face.
    const auto timer = [tab](const QString &name) {
        auto *unit = new ui::TimerUnit(tab);
        unit->setObjectName(name);
        return unit;
    };
    auto *dialog = new ui::FileDialogUnit(tab);
    dialog->setObjectName(QStringLiteral("通用对话框1"));
    m_units = std::make_unique<MainUnits>(MainUnits{
        *m_ui, *this, *timer(QStringLiteral("时钟_网站配置")),
        *timer(QStringLiteral("时钟_监测间隔")), *timer(QStringLiteral("时钟_现在时间")), *dialog});

    QTableWidget *list = m_ui->超级列表框1;
    QHeaderView *header = list->horizontalHeader();
    header->setStretchLastSection(false);
    for (std::size_t column = 0; column < ItemColumnWidths.size(); ++column) {
        header->resizeSection(static_cast<int>(column), ItemColumnWidths.at(column));
    }
    // A list view's rows are one line of text high (the template turns word wrap off and
    // elides what does not fit).
    QHeaderView *rows = list->verticalHeader();
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(list->fontMetrics().height() + ItemRowPadding);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    m_ui->编辑框_加时间->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]*")), m_ui->编辑框_加时间));
    const std::array<QLabel *, 5> links = {m_ui->MakerLinkLabel1, m_ui->MakerLinkLabel2,
                                           m_ui->MakerLinkLabel3, m_ui->MakerLinkLabel4,
                                           m_ui->MakerLinkLabel5};
    m_ui->图片框1->setPixmap(drawLinkStrip(*m_ui->图片框1, links));
    for (std::size_t i = 0; i < links.size(); ++i) {
        links.at(i)->setAccessibleName(QString::fromUtf8(MakerLinkCaptions.at(i)));
    }
}

void MainWindow::bindEvents()
{
    Ui::MainWindow &u = *m_ui;
    Groups &g = *m_groups;
    const auto click = [this](QAbstractButton *button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [handler] { handler(); });
    };
    click(u.按钮_新增宝贝5, [&g] { g.login.OnLoginButtonClick(); });
    click(u.按钮_新增宝贝6, [&g] { g.login.OnLogoutButtonClick(); });
    click(u.按钮_采集宝贝, [&g] { g.collector.OnCollectButtonClick(); });
    click(u.按钮_自动分享, [&g] { g.cloning.OnCloneButtonClick(); });
    click(u.按钮_停止, [&g] { g.cloning.OnStopButtonClick(); });
    click(u.选择框_自动克隆, [&g] { g.settingsFile.OnAutoCloneCheckClick(); });
    click(u.按钮_批量导入评论, [&g] { g.commentImport.OnImportCommentsButtonClick(); });
    click(u.按钮_保存宝贝, [&g] { g.itemListFiles.OnSaveItemsButtonClick(); });
    click(u.按钮_打开宝贝, [&g] { g.itemListFiles.OnOpenItemsButtonClick(); });
    click(u.按钮_批量导入时间, [&g] { g.developerPanel.OnImportTimesButtonClick(); });
    click(u.按钮_取现在时间戳, [&g] { g.developerPanel.OnTimestampButtonClick(); });
    connect(u.编辑框_分享间隔, &QLineEdit::textChanged, this,
            [&g] { g.cloning.OnMinIntervalChanged(); });
    connect(u.编辑框_分享间隔右, &QLineEdit::textChanged, this,
            [&g] { g.cloning.OnMaxIntervalChanged(); });
    // Any right click in the list, on a row or not: without a selected row the menu's
    // items answer with their hint.
    connect(u.超级列表框1, &QTableWidget::customContextMenuRequested, this,
            [&g] { g.itemListFiles.OnItemListRightClick(); });
    const auto tick = [this](ui::TimerUnit &timer, auto handler) {
        connect(&timer, &ui::TimerUnit::elapsed, this, [handler] { handler(); });
    };
    tick(m_units->siteConfigTimer, [&g] { g.startup.OnSiteConfigTimerTick(); });
    tick(m_units->cloneMonitorTimer, [&g] { g.cloning.OnCloneMonitorTimerTick(); });
    tick(m_units->clockTimer, [&g] { g.developerPanel.OnClockTimerTick(); });
    const auto chosen = [this](QAction *action, auto handler) {
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    };
    chosen(u.openItemAction, [&g] { g.itemListFiles.OnOpenItemMenuClick(); });
    chosen(u.deleteItemAction, [&g] { g.itemListFiles.OnDeleteItemMenuClick(); });
    chosen(u.MakerLinkMenuItem1, [&g] { g.shell.OnMakerLinkMenuItem1Click(); });
    chosen(u.MakerLinkMenuItem2, [&g] { g.shell.OnMakerLinkMenuItem2Click(); });
    chosen(u.MakerLinkMenuItem3, [&g] { g.shell.OnMakerLinkMenuItem3Click(); });
    chosen(u.MakerLinkMenuItem4, [&g] { g.shell.OnMakerLinkMenuItem4Click(); });
    chosen(u.helpMenuAction, [&g] { g.shell.OnHelpMenuClick(); });
    chosen(u.exitMenuAction, [&g] { g.shell.OnExitMenuClick(); });
    connect(u.选择夹1, &QTabWidget::currentChanged, this, &MainWindow::onTabPageChanged);
}

void MainWindow::bindMouseAndFocusEvents()
{
    const Ui::MainWindow &u = *m_ui;
    Groups &g = *m_groups;
    m_leftButtonHandlers = {
        {u.MakerLinkLabel1, [&g] { g.shell.OnMakerLinkLabel1Click(); }},
        {u.MakerLinkLabel2, [&g] { g.shell.OnMakerLinkLabel2Click(); }},
        {u.MakerLinkLabel3, [&g] { g.shell.OnMakerLinkLabel3Click(); }},
        {u.MakerLinkLabel4, [&g] { g.shell.OnMakerLinkLabel4Click(); }},
        {u.MakerLinkLabel5, [&g] { g.shell.OnMakerLinkLabel5Click(); }},
        // The hyperlink opens the help page by itself.
        {u.超级链接框3, [&g] { g.shell.OnHelpMenuClick(); }},
    };
    m_lostFocusHandlers = {
        {u.编辑框_原杂志ID, [&g] { g.settingsFile.OnSourceMagazineIdLostFocus(); }},
        {u.编辑框_杂志ID, [&g] { g.settingsFile.OnTargetMagazineIdLostFocus(); }},
    };
    for (const auto &[unit, handler] : m_leftButtonHandlers) {
        unit->installEventFilter(this);
    }
    for (const auto &[unit, handler] : m_lostFocusHandlers) {
        unit->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const auto runHandlerOf = [watched](const std::vector<UnitHandler> &handlers) {
        for (const auto &[unit, handler] : handlers) {
            if (unit == watched) {
                handler();
            }
        }
    };
    if (event->type() == QEvent::Move && m_pagesAligned && m_ui->选择夹1->count() > 0 &&
        watched == m_ui->选择夹1->widget(0)->parentWidget()) {
        alignPagesToTabControl();
    } else if (event->type() == QEvent::FocusOut) {
        runHandlerOf(m_lostFocusHandlers);
    } else if (event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runHandlerOf(m_leftButtonHandlers);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::load()
{
    ui::centreOnScreen(*this, QSize(OuterWidth, OuterHeight));
    show();
    m_groups->startup.OnMainWindowCreated();
    m_loaded = true;
    m_groups->shell.OnMainWindowMoved();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    alignPagesToTabControl();
    ui::keepOuterSize(*this, QSize(OuterWidth, OuterHeight));
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    ui::keepOuterSize(*this, QSize(OuterWidth, OuterHeight));
    if (m_loaded) {
        m_groups->shell.OnMainWindowMoved();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A minimise counts as a move, as the window's moved event does.
    if (event->type() == QEvent::WindowStateChange && m_loaded && isMinimized()) {
        m_groups->shell.OnMainWindowMoved();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the main window ends the run.
    if (m_loaded && !ui::isEnding()) {
        ui::endProgram(0);
    }
}

// Page units are placed relative to the tab control, as the template gives them; Qt
// puts its pages below the tab bar, so the units move up by the page's offset once.
void MainWindow::alignPagesToTabControl()
{
    QTabWidget *tab = m_ui->选择夹1;
    if (!m_pagesAligned) {
        m_pagesAligned = true;
        m_pageOffsets.assign(static_cast<std::size_t>(tab->count()), QPoint(0, 0));
        // A skin that changes the tab bar's height moves the pages: move their units back.
        if (tab->count() > 0) {
            tab->widget(0)->parentWidget()->installEventFilter(this);
        }
    }
    for (int page = 0; page < tab->count(); ++page) {
        QWidget *pageWidget = tab->widget(page);
        QPoint &applied = m_pageOffsets.at(static_cast<std::size_t>(page));
        const QPoint offset = pageWidget->mapTo(tab, QPoint(0, 0));
        if (offset == applied) {
            continue;
        }
        const auto children =
            pageWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            child->move(child->pos() - (offset - applied));
        }
        applied = offset;
    }
}

void MainWindow::onTabPageChanged(int page)
{
    if (page == 1 && m_helpBrowser == nullptr) {
        createHelpBrowser();
    }
}

// The browser engine costs time and memory, so the help page's browser is only made
// when the page is first shown.
void MainWindow::createHelpBrowser()
{
    QWidget *page = m_ui->helpPage;
    m_helpBrowser = new browser::BrowserView(page);
    m_helpBrowser->setObjectName(QStringLiteral("超文本浏览框3"));
    m_helpBrowser->setAccessibleName(QString::fromUtf8(HelpBrowserName));
    QRect place = HelpBrowserPlace;
    if (m_pagesAligned) {
        place.translate(-m_pageOffsets.at(static_cast<std::size_t>(m_ui->选择夹1->indexOf(page))));
    }
    m_helpBrowser->setGeometry(place);
    m_helpBrowser->setFocusPolicy(Qt::StrongFocus);
    // Only a web page, as every address the program opens; anything else leaves it blank.
    const QUrl start = ui::webAddress(toQString(m_settings.makerPageUrl(MakerPage::ProductPage)));
    if (!start.isEmpty()) {
        m_helpBrowser->setUrl(start);
    }
    m_helpBrowser->show();
}

} // namespace tess
