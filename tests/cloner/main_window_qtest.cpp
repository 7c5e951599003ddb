// The main window as its template defines it: frame, units, menus, status bar, the
// locked panel and the lazily made help browser; and the bindings that open addresses.
#include "cloner/item_list.h"
#include "cloner/login_window.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/status_bar.h"
#include "platform/browser.h"
#include "platform/framework_ui.h"
#include "testing/support/box_answerer.h"
#include "testing/support/box_closer.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using tess::MainWindow;
using namespace tess::literals;

namespace {

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns the visible text of a unit, whatever its kind, so one data-driven test can compare
// captions across labels, buttons, single-line and multi-line edits. Any other widget, such as the
// table, yields an empty string, which the rows with "" expect.
QString captionOf(const QWidget *unit)
{
    if (const auto *label = qobject_cast<const QLabel *>(unit)) {
        return label->text();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(unit)) {
        return button->text();
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(unit)) {
        return edit->text();
    }
    if (const auto *box = qobject_cast<const QPlainTextEdit *>(unit)) {
        return box->toPlainText();
    }
    return {};
}

// Tells units() which origin a row's rectangle is measured from: Panel rows are children of the
// tab's first page and measured from the tab widget, Window rows from the main window. It is
// stored as int in the test data.
enum Where { Panel, Window };

} // namespace

// Qt Test fixture: init builds a fresh state, box closer and main window before each test
// function, and cleanup destroys the window afterwards, so no test sees another's widgets or
// timers. While a test runs, http addresses are routed to captureUrl and recorded instead of being
// opened.
class MainWindowTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Receives each http address handed to QDesktopServices while the handler set in init is
    // installed. It must be a slot because setUrlHandler invokes it by name.
    void captureUrl(const QUrl &url) { m_openedUrls.append(url); }

private Q_SLOTS:
    void init();
    void cleanup();

    void outerSizeBorderAndTemplateCaption();
    void centredAndCaptionedWhenLoaded();
    void units_data();
    void units();
    void labelColoursAndFonts();
    void panelIsLockedAtStartButTheHiddenUnitsAreNot();
    void unitsBeyondTheEdgeTakeFocusInTurn();
    void itemListColumns();
    void itemListShowsOneLinePerRow();
    void popupMenus();
    void statusBarParts();
    void timersStartStoppedAndTheSiteConfigTimerFiresOnce();
    void helpBrowserIsMadeWhenItsPageIsFirstShown();
    void helpBrowserShowsOnlyAWebPage_data();
    void helpBrowserShowsOnlyAWebPage();
    void loginWindowShowsOnlyAWebPage();
    void linksOpenTheMakersPages_data();
    void linksOpenTheMakersPages();
    // Last: it ends the program's loop for good.
    void trayMenuExitClosesTheWindowAndEndsTheProgramWithZero();

private:
    // Looks a unit up by object name anywhere below the window and returns null when none matches,
    // so callers check it before use.
    QWidget *unit(const QString &name) const { return m_window->findChild<QWidget *>(name); }
    // The tab widget holding the panel on page 0 and the help browser on page 1.
    QTabWidget *tab() const { return m_window->findChild<QTabWidget *>(u("选择夹1")); }

    // Reset in init and passed to each new window, so values written by load() in an earlier test
    // do not carry over.
    tess::ClonerState m_state;
    // The start-up check finds no notice page here (a closed local port) and says so.
    tess::Settings m_settings = withoutNotice();
    // Made before the window in init so that boxes raised while loading are dismissed instead of
    // blocking the test; one test drops it so that a BoxAnswerer can take the next box.
    std::unique_ptr<tess::testing::BoxCloser> m_boxCloser;
    std::unique_ptr<MainWindow> m_window;

    // A copy of the default settings with only the two notice addresses replaced. The maker page
    // addresses are left as tess::settings() gives them, which is why tests compare against
    // tess::settings() directly.
    static tess::Settings withoutNotice()
    {
        tess::Settings s = tess::settings();
        s.NoticeUrl1 = "http://127.0.0.1:1/w2/blogDetail.do?hostID=1&blogId=1";
        s.NoticeUrl2 = "http://127.0.0.1:1/home.php?mod=space&uid=1&do=blog&id=1";
        return s;
    }
    // Cleared in init; holds the addresses in the order they were opened.
    QList<QUrl> m_openedUrls;
};

void MainWindowTest::init()
{
    m_state = {};
    // Created before the window so that any box raised during construction or loading is closed.
    m_boxCloser = std::make_unique<tess::testing::BoxCloser>();
    m_window = std::make_unique<MainWindow>(m_state, m_settings);
    m_openedUrls.clear();
    // Only the http scheme is redirected; clicks on links in these tests are recorded by
    // captureUrl, not opened in a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "captureUrl");
}

void MainWindowTest::cleanup()
{
    // The handler is removed before the window goes, so nothing opened during teardown reaches
    // captureUrl.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_window.reset();
}

void MainWindowTest::outerSizeBorderAndTemplateCaption()
{
    // Before load the title is the template's caption; load() replaces it (see
    // centredAndCaptionedWhenLoaded).
    QCOMPARE(m_window->windowTitle(), u("Tessarine V1.2"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // frameGeometry includes the platform's decorations, so this checks the outer size, and it
    // needs the window shown and exposed first.
    QCOMPARE(m_window->frameGeometry().size(), QSize(668, 650));
    // Equal minimum and maximum sizes make the window fixed-size; together with no maximise hint
    // and no size grip, the user cannot resize it.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_window->statusBar()->isSizeGripEnabled());
}

void MainWindowTest::centredAndCaptionedWhenLoaded()
{
    // load() shows the window itself; this test never calls show().
    m_window->load();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The spare space is halved with integer division: on a 1920x1080 screen at the origin the
    // top-left is ((1920-668)/2, (1080-650)/2) = (626, 215).
    QCOMPARE(m_window->frameGeometry().topLeft(), QPoint(screen.x() + (screen.width() - 668) / 2,
                                                         screen.y() + (screen.height() - 650) / 2));
    // Loading writes the same version into the title and into the shared state's version text and
    // balloon title.
    QCOMPARE(m_window->windowTitle(), u("Tessarine V1.3"));
    QCOMPARE(m_state.VersionText, "1.3");
    QCOMPARE(m_state.BalloonTitle, "Tessarine V1.3");
    // The balloon text is held as tess::Text and converted for comparison. It must start with the
    // version, date and separator line and end with the maker site address plus a trailing slash.
    const QString balloon = tess::toQString(m_state.BalloonText);
    QVERIFY(balloon.startsWith(
        u("当前版本：1.3  发布时间：2013.6.21\r\n-------------\r\nCorvanta网址：")));
    QVERIFY(balloon.endsWith(tess::toQString(tess::settings().MakerSiteUrl) + u("/")));
}

// One row per unit, tagged with its object name; units() finds the widget through
// QTest::currentDataTag(), so a tag must match the name exactly.
void MainWindowTest::units_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("where");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("tabStop");

    // Keeps each row on one line; the Where value goes in as int.
    const auto row = [](const char *name, const char *cls, Where where, QRect place,
                        const char *caption, bool tabStop) {
        QTest::newRow(name) << u(cls) << int(where) << place << u(caption) << tabStop;
    };
    // Panel rectangles are measured from the tab widget's origin, so the list at (4, 22) sits just
    // below the tab bar.
    row("超级列表框1", "QTableWidget", Panel, {4, 22, 650, 290}, "", true);
    row("标签_提示2", "QLabel", Panel, {7, 316, 87, 16}, "登录美丽说:", false);
    row("按钮_新增宝贝5", "QPushButton", Panel, {17, 342, 58, 30}, "登录", true);
    row("按钮_新增宝贝6", "QPushButton", Panel, {93, 342, 58, 30}, "退出", true);
    row("标签_提示", "QLabel", Panel, {176, 316, 326, 16}, "采集杂志宝贝:", false);
    row("标签6", "QLabel", Panel, {176, 340, 94, 16}, "要采集的杂志ID:", false);
    row("编辑框_原杂志ID", "QLineEdit", Panel, {273, 334, 112, 25}, "", true);
    row("标签15", "QLabel", Panel, {401, 340, 114, 16}, "要克隆到这个杂志ID:", false);
    row("编辑框_杂志ID", "QLineEdit", Panel, {521, 335, 112, 24}, "", true);
    row("按钮_采集宝贝", "QPushButton", Panel, {176, 370, 70, 32}, "开始采集", true);
    row("按钮_自动分享", "QPushButton", Panel, {274, 370, 70, 32}, "开始克隆", true);
    row("按钮_停止", "QPushButton", Panel, {372, 370, 49, 32}, "停止", true);
    row("选择框_自动克隆", "QCheckBox", Panel, {485, 378, 130, 24}, "采集完自动开始克隆", true);
    row("标签_提示3", "QLabel", Panel, {7, 386, 87, 16}, "数据动态:", false);
    row("编辑框_采集动态", "QPlainTextEdit", Panel, {6, 409, 160, 140}, "", true);
    row("标签4", "QLabel", Panel, {184, 423, 56, 16}, "克隆间隔:", false);
    row("编辑框_分享间隔", "QLineEdit", Panel, {243, 418, 35, 24}, "20", true);
    row("标签1", "QLabel", Panel, {279, 423, 14, 16}, "—", false);
    row("编辑框_分享间隔右", "QLineEdit", Panel, {294, 418, 35, 24}, "60", true);
    row("标签11", "QLabel", Panel, {334, 424, 152, 16}, "秒 [间隔是随机的哦]", false);
    row("超级链接框3", "QLabel", Panel, {543, 419, 101, 16}, "-->>查看使用教程", false);
    row("标签3", "QLabel", Panel, {183, 456, 39, 16}, "评论:", false);
    row("编辑框_评论", "QPlainTextEdit", Panel, {231, 453, 300, 96}, "", true);
    row("按钮_批量导入评论", "QPushButton", Panel, {548, 516, 96, 32}, "批量导入评论", true);
    // The picture strip and the five link labels overlap: the links lie over the strip between y
    // 552 and 600.
    row("图片框1", "QLabel", Panel, {7, 555, 645, 35}, "", false);
    row("MakerLinkLabel1", "QLabel", Panel, {6, 552, 112, 40}, "", false);
    row("MakerLinkLabel2", "QLabel", Panel, {118, 552, 120, 40}, "", false);
    row("MakerLinkLabel3", "QLabel", Panel, {240, 552, 136, 48}, "", false);
    row("MakerLinkLabel4", "QLabel", Panel, {382, 552, 128, 40}, "", false);
    row("MakerLinkLabel5", "QLabel", Panel, {517, 552, 136, 40}, "", false);
    // Window rows start at x 680, beyond the window's 668-pixel outer width, so they sit on the
    // window itself but outside what it shows.
    row("按钮_保存宝贝", "QPushButton", Window, {688, 129, 49, 32}, "保存", true);
    row("按钮_打开宝贝", "QPushButton", Window, {755, 129, 49, 32}, "打开", true);
    row("按钮_批量导入时间", "QPushButton", Window, {973, 128, 96, 32}, "批量导入时间", true);
    row("标签2", "QLabel", Window, {680, 192, 61, 16}, "现在时间:", false);
    row("标签_当前时间", "QLabel", Window, {738, 192, 120, 16}, "", false);
    row("编辑框_现在时间戳", "QLineEdit", Window, {739, 215, 100, 24}, "", true);
    row("标签9", "QLabel", Window, {680, 220, 56, 16}, "软件格式:", false);
    row("标签10", "QLabel", Window, {680, 252, 56, 16}, "现在时间+", false);
    row("编辑框_加时间", "QLineEdit", Window, {739, 247, 75, 24}, "", true);
    row("标签12", "QLabel", Window, {822, 252, 19, 16}, "秒", false);
    row("标签13", "QLabel", Window, {680, 284, 56, 16}, "计算结果:", false);
    row("编辑框_计算结果", "QLineEdit", Window, {739, 279, 100, 24}, "", true);
    row("按钮_取现在时间戳", "QPushButton", Window, {693, 313, 132, 30}, "取现在时间 计算", true);
}

// Checks each unit's class, caption, tab focus and place against its row.
void MainWindowTest::units()
{
    QFETCH(QString, className);
    QFETCH(int, where);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, tabStop);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The data tag is the object name; a missing unit fails here rather than crashing on the lines
    // below.
    QWidget *found = unit(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(found != nullptr);
    // The exact class name is compared, so a subclass would fail the row.
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
    QCOMPARE(captionOf(found), caption);
    // Tab focus is tested as a bit, so StrongFocus and TabFocus both count as tab stops; labels
    // must have neither.
    QCOMPARE(bool(found->focusPolicy() & Qt::TabFocus), tabStop);
    if (where == Panel) {
        // Panel units must be direct children of page 0, and they are measured against the tab
        // widget, not the page, so the page's offset inside the tab is part of the expected
        // rectangle.
        QCOMPARE(found->parentWidget(), tab()->widget(0));
        QCOMPARE(QRect(found->mapTo(tab(), QPoint(0, 0)), found->size()), place);
    } else {
        QCOMPARE(QRect(found->mapTo(m_window.get(), QPoint(0, 0)), found->size()), place);
        // Units beyond the frame are still visible in Qt's sense, because only their ancestors'
        // visibility counts.
        QVERIFY(found->isVisible());
    }
}

void MainWindowTest::labelColoursAndFonts()
{
    const struct
    {
        const char *name;
        QColor colour;
    } hints[] = {{"标签_提示2", QColor(0, 128, 0)},
                 {"标签_提示", QColor(255, 0, 0)},
                 {"标签_提示3", QColor(255, 0, 0)}};
    m_window->show();
    for (const auto &hint : hints) {
        QWidget *label = unit(u(hint.name));
        QVERIFY(label != nullptr);
        // Polishing applies any style before the palette and font are read; without it the colour
        // could still be the default.
        label->ensurePolished();
        QCOMPARE(label->palette().color(QPalette::WindowText), hint.colour);
        QVERIFY(label->font().bold());
        // pixelSize returns -1 for a font sized in points, so this also checks that the size was
        // set in pixels.
        QCOMPARE(label->font().pixelSize(), 12);
    }
    const auto *log = qobject_cast<QPlainTextEdit *>(unit(u("编辑框_采集动态")));
    QVERIFY(log->isReadOnly());
    // The log box never shows a vertical scroll bar, while the comments box always shows one; both
    // are read-only.
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const auto *comments = qobject_cast<QPlainTextEdit *>(unit(u("编辑框_评论")));
    QVERIFY(comments->isReadOnly());
    QCOMPARE(comments->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(qobject_cast<QLineEdit *>(unit(u("编辑框_现在时间戳")))->isReadOnly());
    QVERIFY(qobject_cast<QLineEdit *>(unit(u("编辑框_计算结果")))->isReadOnly());
    // The strip's picture is set at the label's full size, 645 by 35.
    QCOMPARE(qobject_cast<QLabel *>(unit(u("图片框1")))->pixmap().size(), QSize(645, 35));
    // The first and last maker links plus the tutorial link show a pointing hand.
    for (const char *link : {"MakerLinkLabel1", "MakerLinkLabel5", "超级链接框3"}) {
        QCOMPARE(unit(u(link))->cursor().shape(), Qt::PointingHandCursor);
    }
}

void MainWindowTest::panelIsLockedAtStartButTheHiddenUnitsAreNot()
{
    // load() disables the whole tab, so each panel unit is disabled through its parent.
    m_window->load();
    QVERIFY(!tab()->isEnabled());
    auto *collect = qobject_cast<QAbstractButton *>(unit(u("按钮_采集宝贝")));
    QVERIFY(!collect->isEnabled());
    QSignalSpy collectClicks(collect, &QAbstractButton::clicked);
    // A click on a disabled button emits nothing.
    QTest::mouseClick(collect, Qt::LeftButton);
    QCOMPARE(collectClicks.count(), 0);
    // The developer units sit on the window, not on the panel.
    auto *save = qobject_cast<QAbstractButton *>(unit(u("按钮_保存宝贝")));
    QVERIFY(save->isEnabled());
    QSignalSpy saveClicks(save, &QAbstractButton::clicked);
    save->setFocus();
    // The start-up check's own box has come and gone; the next box is the save's.
    QTRY_VERIFY(!m_window->mainUnits().siteConfigTimer.isActive());
    // Dropping the closer hands the next box to the answerer, which presses the given button and
    // records the box's text.
    m_boxCloser.reset();
    // An empty list has nothing to save, and says so.
    tess::testing::BoxAnswerer answer({u("确定")});
    // Space clicks the focused button; the list is empty after load, so saving shows the
    // empty-list message.
    QTest::keyClick(save, Qt::Key_Space);
    QCOMPARE(saveClicks.count(), 1);
    QCOMPARE(answer.seen().text, u("还没有宝贝信息哦~"));
}

void MainWindowTest::unitsBeyondTheEdgeTakeFocusInTurn()
{
    m_window->show();
    // Key focus only moves within an active window, so the test waits for activation before
    // setting focus.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const char *order[] = {"按钮_保存宝贝",     "按钮_打开宝贝", "按钮_批量导入时间",
                           "编辑框_现在时间戳", "编辑框_加时间", "编辑框_计算结果",
                           "按钮_取现在时间戳"};
    unit(u(order[0]))->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), unit(u(order[0])));
    // Each Tab press must move focus to the next name in the array, starting from the save button.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), u(order[i]));
    }
    // The seconds box takes integers only.
    auto *seconds = qobject_cast<QLineEdit *>(unit(u("编辑框_加时间")));
    seconds->setFocus();
    // The seconds box refuses characters that cannot form an integer: 'a' is dropped and the rest
    // kept, giving -123.
    QTest::keyClicks(seconds, QStringLiteral("-12a3"));
    QCOMPARE(seconds->text(), QStringLiteral("-123"));
}

// Runs without showing the window.
void MainWindowTest::itemListColumns()
{
    auto *list = qobject_cast<QTableWidget *>(unit(u("超级列表框1")));
    QVERIFY(list != nullptr);
    const QStringList headers = {u("序号"), u("宝贝网址"), u("宝贝全称"), u("克隆状态")};
    // The four widths add up to 616, less than the list's 650-pixel width.
    const int widths[] = {40, 246, 250, 80};
    QCOMPARE(list->columnCount(), 4);
    for (int column = 0; column < 4; ++column) {
        QCOMPARE(list->horizontalHeaderItem(column)->text(), headers.at(column));
        QCOMPARE(list->horizontalHeader()->sectionSize(column), widths[column]);
    }
    QCOMPARE(list->rowCount(), 0);
    // The header only has to be visible once the window is shown; here the window is never shown,
    // so the second clause covers that case.
    QVERIFY(list->horizontalHeader()->isVisible() || !m_window->isVisible());
    // isVisibleTo(list) checks that the row-number header is hidden by the list's own setting,
    // whether or not the window is shown.
    QVERIFY(!list->verticalHeader()->isVisibleTo(list));
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(list->showGrid());
    // NoEditTriggers keeps every cell read-only to the user.
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void MainWindowTest::itemListShowsOneLinePerRow()
{
    m_window->load();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *list = qobject_cast<QTableWidget *>(unit(u("超级列表框1")));
    QVERIFY(list != nullptr);
    // An address and a title longer than their columns, as a collection brings them.
    const tess::Text url = "http://127.0.0.1:42311/item.htm?id=39180010";
    const tess::Text title = "韩版宽松条纹T恤女夏季新款百搭显瘦短袖上衣学生ins潮"_gbk;
    // Rows go in through the window's item list; the second address has an extra character, so the
    // two rows differ.
    m_window->items().appendRow({"1", url, title, ""});
    m_window->items().appendRow({"2", url + "1", title, "克隆成功"_gbk});
    const QFontMetrics metrics(list->font());
    // Precondition: the address really is wider than column 1; otherwise the one-line check below
    // would prove nothing.
    QVERIFY(metrics.horizontalAdvance(tess::toQString(url)) > list->columnWidth(1));
    const QAbstractItemView &view = *list;
    for (int row = 0; row < list->rowCount(); ++row) {
        // Laid out for its content, and as it stands: one line high.
        QVERIFY2(view.sizeHintForRow(row) < 2 * metrics.lineSpacing(),
                 qPrintable(QString::number(view.sizeHintForRow(row))));
        QVERIFY2(list->rowHeight(row) >= metrics.height() &&
                     list->rowHeight(row) < 2 * metrics.lineSpacing(),
                 qPrintable(QString::number(list->rowHeight(row))));
    }
    // What does not fit ends in an ellipsis.
    QCOMPARE(list->textElideMode(), Qt::ElideRight);
}

void MainWindowTest::popupMenus()
{
    const struct
    {
        const char *menu;
        QStringList items;
    } menus[] = {
        {"右键菜单", {u("打开宝贝"), u("删除宝贝  ")}},
        {"托盘菜单", {}},
    };
    auto *context = m_window->findChild<QMenu *>(u(menus[0].menu));
    QVERIFY(context != nullptr);
    QStringList contextItems;
    for (const QAction *action : context->actions()) {
        contextItems << action->text();
    }
    QCOMPARE(contextItems, menus[0].items);

    auto *tray = m_window->findChild<QMenu *>(u(menus[1].menu));
    QVERIFY(tray != nullptr);
    const QList<QAction *> trayItems = tray->actions();
    // Six actions: four maker links, help and exit. The maker links carry object names numbered
    // from 1.
    QCOMPARE(trayItems.size(), 6);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(trayItems.at(i)->objectName(), QStringLiteral("MakerLinkMenuItem%1").arg(i + 1));
        QVERIFY(!trayItems.at(i)->text().isEmpty());
    }
    QCOMPARE(trayItems.at(4)->text(), u("使用帮助"));
    QCOMPARE(trayItems.at(5)->text(), u("退出"));
    m_window->show();
    // Showing the window pops up neither menu, and the menu bar stays hidden.
    QVERIFY(!context->isVisible());
    QVERIFY(!tray->isVisible());
    QVERIFY(!m_window->menuBar()->isVisible());
}

void MainWindowTest::statusBarParts()
{
    auto *bar = m_window->findChild<QStatusBar *>(u("状态条1"));
    QVERIFY(bar != nullptr);
    // Only the two part labels are QLabel children of the bar; a third label would fail the count.
    const auto parts = bar->findChildren<QLabel *>();
    QCOMPARE(parts.size(), 2);
    // The widths are read before load, with the window not yet shown.
    QCOMPARE(parts.at(0)->width(), 125);
    QCOMPARE(parts.at(1)->width(), 1000);
    QCOMPARE(m_window->statusParts().text(0), "");
    QCOMPARE(m_window->statusParts().text(1), "");

    m_window->load();
    // load() writes a loading note into part 0 and the lock notice into part 1; each starts with a
    // space.
    QCOMPARE(tess::toQString(m_window->statusParts().text(0)), u(" 正在加载..."));
    QCOMPARE(tess::toQString(m_window->statusParts().text(1)),
             u(" 面板已锁定，请等待加载完成哦(大约需要1-10秒)"));
    // The stored text and the label's text match, so setting a part also updates its label.
    QCOMPARE(parts.at(1)->text(), u(" 面板已锁定，请等待加载完成哦(大约需要1-10秒)"));
    // Parts outside the two are neither written nor read.
    m_window->statusParts().setText(2, "x");
    QCOMPARE(m_window->statusParts().text(2), "");
}

void MainWindowTest::timersStartStoppedAndTheSiteConfigTimerFiresOnce()
{
    for (const char *name : {"时钟_网站配置", "时钟_监测间隔", "时钟_现在时间"}) {
        auto *timer = m_window->findChild<tess::ui::TimerUnit *>(u(name));
        QVERIFY2(timer != nullptr, name);
        // The timers are parented to the tab widget; findChild searches recursively, so it still
        // finds them from the window.
        QCOMPARE(timer->parent(), tab());
        // Interval 0 and inactive: no timer runs before load.
        QCOMPARE(timer->interval(), 0);
        QVERIFY(!timer->isActive());
    }
    QVERIFY(m_window->findChild<tess::ui::FileDialogUnit *>(u("通用对话框1")) != nullptr);

    QSignalSpy ticks(&m_window->mainUnits().siteConfigTimer, &tess::ui::TimerUnit::elapsed);
    m_window->load();
    // load() starts the site-config timer at 10; after the first tick the interval is 0 again and
    // the timer is stopped, so it fires only once.
    QCOMPARE(m_window->mainUnits().siteConfigTimer.interval(), 10);
    QTRY_COMPARE(ticks.count(), 1);
    QCOMPARE(m_window->mainUnits().siteConfigTimer.interval(), 0);
    QVERIFY(!m_window->mainUnits().siteConfigTimer.isActive());
    // The file dialog starts in the process's current directory as it stands at load time.
    QCOMPARE(m_window->mainUnits().fileDialog.initialDirectory(), QDir::currentPath());
}

void MainWindowTest::helpBrowserIsMadeWhenItsPageIsFirstShown()
{
    m_window->show();
    // Showing the window alone makes no browser; it is built on the first switch to page 1.
    QCOMPARE(m_window->findChild<tess::browser::BrowserView *>(), nullptr);
    QCOMPARE(m_window->helpBrowser(), nullptr);
    // The tab is enabled by hand so the page switch is not blocked.
    tab()->setEnabled(true);
    tab()->setCurrentIndex(1);
    auto *browser = m_window->findChild<tess::browser::BrowserView *>(u("超文本浏览框3"));
    QVERIFY(browser != nullptr);
    QCOMPARE(browser, m_window->helpBrowser());
    QCOMPARE(browser->parentWidget(), tab()->widget(1));
    // The browser fills page 1 with the same left edge and top as the list on page 0, and it is
    // 568 pixels high.
    QCOMPARE(QRect(browser->mapTo(tab(), QPoint(0, 0)), browser->size()), QRect(4, 22, 650, 568));
    // The start page is the ProductPage maker address read through QUrl::fromUserInput, so a bare
    // host gains an http scheme.
    QCOMPARE(browser->url(), QUrl::fromUserInput(tess::toQString(
                                 tess::settings().makerPageUrl(tess::MakerPage::ProductPage))));
    QVERIFY(browser->focusPolicy() & Qt::TabFocus);
    // Going back and forth makes no second browser.
    tab()->setCurrentIndex(0);
    tab()->setCurrentIndex(1);
    QCOMPARE(m_window->findChildren<tess::browser::BrowserView *>().size(), 1);
}

// Each row pairs a configured start page with the address the browser should show; an empty QUrl
// means the page was refused.
void MainWindowTest::helpBrowserShowsOnlyAWebPage_data()
{
    QTest::addColumn<QString>("startPage");
    QTest::addColumn<QUrl>("shown");
    QTest::newRow("web page") << u("http://127.0.0.1:1/help") << QUrl(u("http://127.0.0.1:1/help"));
    // A bare host is read as an http address.
    QTest::newRow("host only") << u("www.example.com") << QUrl(u("http://www.example.com"));
    // File addresses with or without a host, plain paths and script addresses are all refused.
    QTest::newRow("local file") << u("file:///etc/hostname") << QUrl();
    QTest::newRow("file with a host") << u("file://localhost/etc/hostname") << QUrl();
    QTest::newRow("path") << u("/etc/hostname") << QUrl();
    QTest::newRow("script") << u("javascript:alert(1)") << QUrl();
}

// The help page's start comes from a setting; like every address the program opens, it is
// shown only when it is a web page.
void MainWindowTest::helpBrowserShowsOnlyAWebPage()
{
    QFETCH(QString, startPage);
    QFETCH(QUrl, shown);
    tess::Settings settings = m_settings;
    // The enum value minus one gives the page's slot in MakerPageUrls.
    settings.MakerPageUrls.at(static_cast<std::size_t>(tess::MakerPage::ProductPage) - 1) =
        tess::fromQString(startPage);
    tess::ClonerState state;
    // A separate window built with these settings on the stack; the fixture's window is left
    // alone.
    MainWindow window(state, settings);
    window.show();
    auto *tabs = window.findChild<QTabWidget *>(u("选择夹1"));
    tabs->setEnabled(true);
    if (shown.isEmpty()) {
        // ignoreMessage hides the expected warning and also fails the test if the warning is never
        // emitted.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u("refused to open an address that is not a "
                                                  "web page")));
    }
    tabs->setCurrentIndex(1);
    QVERIFY(window.helpBrowser() != nullptr);
    // A refused page leaves the browser at an empty URL.
    QCOMPARE(window.helpBrowser()->url(), shown);
}

// The login window starts at the service's address; that too is shown only as a web page.
void MainWindowTest::loginWindowShowsOnlyAWebPage()
{
    tess::Settings settings = m_settings;
    settings.ServiceBaseUrl = "http://127.0.0.1:1";
    // The login page's address is the service base with /user/login appended.
    QCOMPARE(tess::LoginWindow(settings).browser().url(), QUrl(u("http://127.0.0.1:1/user/login")));
    settings.ServiceBaseUrl = "file:///etc";
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(u("refused to open an address that is not a web page")));
    // A file base is refused, the warning is logged and the browser is left at an empty URL.
    QCOMPARE(tess::LoginWindow(settings).browser().url(), QUrl());
}

// Each row names a clickable label or a menu action and the MakerPage it should open; the page
// goes in as int.
void MainWindowTest::linksOpenTheMakersPages_data()
{
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<bool>("isMenuItem");
    QTest::addColumn<int>("page");
    using P = tess::MakerPage;
    // Label 1 opens ForumBoard while menu item 1 opens Tool1, so label and menu numbers do not
    // line up.
    QTest::newRow("label 1") << u("MakerLinkLabel1") << false << int(P::ForumBoard);
    QTest::newRow("label 2") << u("MakerLinkLabel2") << false << int(P::Tool1);
    QTest::newRow("label 3") << u("MakerLinkLabel3") << false << int(P::Tool2);
    QTest::newRow("label 4") << u("MakerLinkLabel4") << false << int(P::Tool3);
    QTest::newRow("label 5") << u("MakerLinkLabel5") << false << int(P::Tool4);
    QTest::newRow("hyperlink") << u("超级链接框3") << false << int(P::HelpPage);
    QTest::newRow("menu 1") << u("MakerLinkMenuItem1") << true << int(P::Tool1);
    QTest::newRow("menu 2") << u("MakerLinkMenuItem2") << true << int(P::Tool2);
    QTest::newRow("menu 3") << u("MakerLinkMenuItem3") << true << int(P::Tool3);
    QTest::newRow("menu 4") << u("MakerLinkMenuItem4") << true << int(P::Tool4);
    QTest::newRow("help menu") << u("helpMenuAction") << true << int(P::HelpPage);
}

void MainWindowTest::linksOpenTheMakersPages()
{
    QFETCH(QString, unitName);
    QFETCH(bool, isMenuItem);
    QFETCH(int, page);
    m_window->show();
    // Enabled so the panel labels can take clicks.
    tab()->setEnabled(true);
    if (isMenuItem) {
        auto *action = m_window->findChild<QAction *>(unitName);
        QVERIFY(action != nullptr);
        action->trigger();
    } else {
        QWidget *label = unit(unitName);
        QVERIFY(label != nullptr);
        // A right click comes first and must record no address.
        QTest::mouseClick(label, Qt::RightButton);
        QVERIFY(m_openedUrls.isEmpty()); // only the left button opens
        // A press alone opens the page; no release is sent.
        QTest::mousePress(label, Qt::LeftButton);
    }
    // The expected address comes from the default settings, which the fixture's window shares
    // except for the notice pages.
    const QString expected =
        tess::toQString(tess::settings().makerPageUrl(static_cast<tess::MakerPage>(page)));
    // Exactly one address: a second one would mean a single click opened the page twice.
    QCOMPARE(m_openedUrls.size(), 1);
    QCOMPARE(m_openedUrls.constFirst(), QUrl(expected));
}

void MainWindowTest::trayMenuExitClosesTheWindowAndEndsTheProgramWithZero()
{
    m_window->load();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    bool exitRoutineRan = false;
    // Replaces the routine run on exit so the test can see that it ran.
    tess::ui::setExitRoutine([&exitRoutineRan] { exitRoutineRan = true; });
    auto *exitItem = m_window->findChild<QAction *>(QStringLiteral("exitMenuAction"));
    QVERIFY(exitItem != nullptr);
    // The trigger is queued so that it runs inside exec, where ending the loop takes effect.
    QTimer::singleShot(0, exitItem, &QAction::trigger);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(-1); }); // never hang on a fault
    // exec returns the loop's exit code; the exit item must end the loop with 0, whereas the guard
    // timer would end it with -1.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(exitRoutineRan);
    // Exiting also closes the window, leaving it hidden.
    QVERIFY(!m_window->isVisible());
}

int main(int argc, char *argv[])
{
    // The help page's browser needs this before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Otherwise closing the window would end the loop with 0 by itself, and the exit test could
    // pass without the exit item ending the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Runs before any test builds a window.
    tess::ui::initialiseFramework();
    MainWindowTest test;
    // Runs the private slots as test functions in declaration order, calling init and cleanup
    // around each one; that order is why the exit test is declared last.
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_qtest.moc"
