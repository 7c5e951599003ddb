#include "cloner/main_window.h"

#include "cloner/settings.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QWebEngineView>

namespace tess {

namespace {

constexpr std::array<int, 4> ItemColumnWidths = {40, 246, 250, 80};
constexpr std::array<int, MainWindow::StatusPartCount> StatusPartWidths = {125, 1000};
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

// The strip under the five link labels: one caption per page they open.
QPixmap drawLinkStrip(const QWidget &strip, const std::array<QLabel *, 5> &links)
{
    static const std::array<const char *, 5> captions = {
        "\xE8\xAE\xBA\xE5\x9D\x9B\xE4\xBA\xA4\xE6\xB5\x81", // 论坛交流
        "\xE6\x8E\xA8\xE5\xB9\xBF\xE5\x8A\xA9\xE6\x89\x8B", // 推广助手
        "\xE5\x88\x86\xE4\xBA\xAB\xE5\x8A\xA9\xE6\x89\x8B", // 分享助手
        "\xE9\x87\x87\xE9\x9B\x86\xE5\x8A\xA9\xE6\x89\x8B", // 采集助手
        "\xE6\x94\xB6\xE8\x97\x8F\xE5\x8A\xA9\xE6\x89\x8B", // 收藏助手
    };
    QPixmap picture(strip.size());
    picture.fill(QColor(250, 235, 240));
    QPainter painter(&picture);
    painter.setPen(QColor(214, 48, 92));
    for (std::size_t i = 0; i < links.size(); ++i) {
        const QRect place =
            links.at(i)->geometry().translated(-strip.pos()).intersected(picture.rect());
        painter.drawRect(place.adjusted(2, 2, -3, -3));
        painter.drawText(place, Qt::AlignCenter, QString::fromUtf8(captions.at(i)));
    }
    return picture;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_siteConfigTimer(nullptr),
      m_cloneMonitorTimer(nullptr), m_clockTimer(nullptr), m_fileDialog(nullptr)
{
    m_ui->setupUi(this);
    setUpWindow();
    setUpUnits();
    setUpStatusBar();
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
    m_siteConfigTimer = new ui::TimerUnit(tab);
    m_siteConfigTimer->setObjectName(QStringLiteral("时钟_网站配置"));
    m_cloneMonitorTimer = new ui::TimerUnit(tab);
    m_cloneMonitorTimer->setObjectName(QStringLiteral("时钟_监测间隔"));
    m_clockTimer = new ui::TimerUnit(tab);
    m_clockTimer->setObjectName(QStringLiteral("时钟_现在时间"));
    m_fileDialog = new ui::FileDialogUnit(tab);
    m_fileDialog->setObjectName(QStringLiteral("通用对话框1"));

    QHeaderView *header = m_ui->超级列表框1->horizontalHeader();
    header->setStretchLastSection(false);
    for (std::size_t column = 0; column < ItemColumnWidths.size(); ++column) {
        header->resizeSection(static_cast<int>(column), ItemColumnWidths.at(column));
    }
    m_ui->编辑框_加时间->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]*")), m_ui->编辑框_加时间));
    m_ui->图片框1->setPixmap(drawLinkStrip(
        *m_ui->图片框1, {m_ui->MakerLinkLabel1, m_ui->MakerLinkLabel2, m_ui->MakerLinkLabel3,
                         m_ui->MakerLinkLabel4, m_ui->MakerLinkLabel5}));
    // Windows tab headers are about 20 pixels high; the page units are placed for that.
    tab->setStyleSheet(QStringLiteral("QTabBar::tab { height: 18px; padding: 0 8px; }"));
}

void MainWindow::setUpStatusBar()
{
    QStatusBar *bar = m_ui->状态条1;
    for (std::size_t part = 0; part < m_statusParts.size(); ++part) {
        auto *label = new QLabel(bar);
        label->setObjectName(QStringLiteral("statusPart%1").arg(static_cast<int>(part)));
        label->setFixedWidth(StatusPartWidths.at(part));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addWidget(label);
        m_statusParts.at(part) = label;
    }
}

void MainWindow::bindEvents()
{
    Ui::MainWindow &u = *m_ui;
    connect(u.按钮_新增宝贝5, &QPushButton::clicked, this, &MainWindow::OnLoginButtonClick);
    connect(u.按钮_新增宝贝6, &QPushButton::clicked, this, &MainWindow::OnLogoutButtonClick);
    connect(u.按钮_采集宝贝, &QPushButton::clicked, this, &MainWindow::OnCollectButtonClick);
    connect(u.按钮_自动分享, &QPushButton::clicked, this, &MainWindow::OnCloneButtonClick);
    connect(u.按钮_停止, &QPushButton::clicked, this, &MainWindow::OnStopButtonClick);
    connect(u.选择框_自动克隆, &QCheckBox::clicked, this, &MainWindow::OnAutoCloneCheckClick);
    connect(u.编辑框_分享间隔, &QLineEdit::textChanged, this, &MainWindow::OnMinIntervalChanged);
    connect(u.编辑框_分享间隔右, &QLineEdit::textChanged, this, &MainWindow::OnMaxIntervalChanged);
    connect(u.按钮_批量导入评论, &QPushButton::clicked, this,
            &MainWindow::OnImportCommentsButtonClick);
    connect(u.按钮_保存宝贝, &QPushButton::clicked, this, &MainWindow::OnSaveItemsButtonClick);
    connect(u.按钮_打开宝贝, &QPushButton::clicked, this, &MainWindow::OnOpenItemsButtonClick);
    connect(u.按钮_批量导入时间, &QPushButton::clicked, this,
            &MainWindow::OnImportTimesButtonClick);
    connect(u.按钮_取现在时间戳, &QPushButton::clicked, this, &MainWindow::OnTimestampButtonClick);
    connect(u.超级列表框1, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint &position) {
                if (m_ui->超级列表框1->rowAt(position.y()) >= 0) {
                    OnItemListRightClick();
                }
            });
    connect(m_siteConfigTimer, &ui::TimerUnit::elapsed, this, &MainWindow::OnSiteConfigTimerTick);
    connect(m_cloneMonitorTimer, &ui::TimerUnit::elapsed, this,
            &MainWindow::OnCloneMonitorTimerTick);
    connect(m_clockTimer, &ui::TimerUnit::elapsed, this, &MainWindow::OnClockTimerTick);
    connect(u.openItemAction, &QAction::triggered, this, &MainWindow::OnOpenItemMenuClick);
    connect(u.deleteItemAction, &QAction::triggered, this, &MainWindow::OnDeleteItemMenuClick);
    connect(u.MakerLinkMenuItem1, &QAction::triggered, this,
            &MainWindow::OnMakerLinkMenuItem1Click);
    connect(u.MakerLinkMenuItem2, &QAction::triggered, this,
            &MainWindow::OnMakerLinkMenuItem2Click);
    connect(u.MakerLinkMenuItem3, &QAction::triggered, this,
            &MainWindow::OnMakerLinkMenuItem3Click);
    connect(u.MakerLinkMenuItem4, &QAction::triggered, this,
            &MainWindow::OnMakerLinkMenuItem4Click);
    connect(u.helpMenuAction, &QAction::triggered, this, &MainWindow::OnHelpMenuClick);
    connect(u.exitMenuAction, &QAction::triggered, this, &MainWindow::OnExitMenuClick);
    connect(u.选择夹1, &QTabWidget::currentChanged, this, &MainWindow::onTabPageChanged);
}

void MainWindow::bindMouseAndFocusEvents()
{
    const Ui::MainWindow &u = *m_ui;
    m_leftButtonHandlers = {
        {u.MakerLinkLabel1, &MainWindow::OnMakerLinkLabel1Click},
        {u.MakerLinkLabel2, &MainWindow::OnMakerLinkLabel2Click},
        {u.MakerLinkLabel3, &MainWindow::OnMakerLinkLabel3Click},
        {u.MakerLinkLabel4, &MainWindow::OnMakerLinkLabel4Click},
        {u.MakerLinkLabel5, &MainWindow::OnMakerLinkLabel5Click},
        // The hyperlink opens the help page by itself.
        {u.超级链接框3, &MainWindow::OnHelpMenuClick},
    };
    m_lostFocusHandlers = {
        {u.编辑框_原杂志ID, &MainWindow::OnSourceMagazineIdLostFocus},
        {u.编辑框_杂志ID, &MainWindow::OnTargetMagazineIdLostFocus},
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
    const auto runHandlerOf = [this, watched](const std::vector<UnitHandler> &handlers) {
        for (const auto &[unit, handler] : handlers) {
            if (unit == watched) {
                (this->*handler)();
            }
        }
    };
    if (event->type() == QEvent::FocusOut) {
        runHandlerOf(m_lostFocusHandlers);
    } else if (event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runHandlerOf(m_leftButtonHandlers);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::load()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - OuterWidth) / 2,
             area.y() + (area.height() - OuterHeight) / 2);
    }
    show();
    OnMainWindowCreated();
    m_loaded = true;
    OnMainWindowMoved();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    alignPagesToTabControl();
    keepOuterSize();
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    keepOuterSize();
    if (m_loaded) {
        OnMainWindowMoved();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A minimise counts as a move, as the window's moved event does.
    if (event->type() == QEvent::WindowStateChange && m_loaded && isMinimized()) {
        OnMainWindowMoved();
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
    if (m_pagesAligned) {
        return;
    }
    m_pagesAligned = true;
    QTabWidget *tab = m_ui->选择夹1;
    for (int page = 0; page < tab->count(); ++page) {
        QWidget *pageWidget = tab->widget(page);
        const QPoint offset = pageWidget->mapTo(tab, QPoint(0, 0));
        const auto children =
            pageWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            child->move(child->pos() - offset);
        }
    }
}

// The template's size is the outer size; once a window manager adds a frame the
// client area gives up what the frame takes.
void MainWindow::keepOuterSize()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client(OuterWidth - frame.width(), OuterHeight - frame.height());
    if (size() != client && frame.width() >= 0 && frame.height() >= 0) {
        setFixedSize(client);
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
    m_helpBrowser = new QWebEngineView(page);
    m_helpBrowser->setObjectName(QStringLiteral("超文本浏览框3"));
    QRect place = HelpBrowserPlace;
    if (m_pagesAligned) {
        place.translate(-page->mapTo(m_ui->选择夹1, QPoint(0, 0)));
    }
    m_helpBrowser->setGeometry(place);
    m_helpBrowser->setFocusPolicy(Qt::StrongFocus);
    m_helpBrowser->setUrl(
        QUrl::fromUserInput(toQString(settings().makerPageUrl(MakerPage::ProductPage))));
    m_helpBrowser->show();
}

void MainWindow::setStatusText(int part, std::string_view text)
{
    if (part >= 0 && part < StatusPartCount) {
        m_statusParts.at(static_cast<std::size_t>(part))->setText(toQString(text));
    }
}

Text MainWindow::statusText(int part) const
{
    if (part < 0 || part >= StatusPartCount) {
        return {};
    }
    return fromQString(m_statusParts.at(static_cast<std::size_t>(part))->text());
}

} // namespace tess
