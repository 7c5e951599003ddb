// Every unit a person can use carries an accessible name, so screen readers and desktop
// automation find it: an edit box its label's caption, a link label its text, buttons,
// tabs and menu items their own text, the list, the progress bar, the browsers and the
// log box names of their own. End-to-end tests find units by these names.
#include "cloner/login_window.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "cloner/update_window.h"
#include "platform/browser.h"
#include "testing/support/units.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <map>
#include <memory>

using tess::testing::accessibleName;
using tess::testing::findByAccessibleName;

namespace {

enum class Which { Main, Update, Login };

QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A label the user clicks: it opens links itself, holds a link, or shows the hand.
bool isLinkLabel(const QLabel &label)
{
    return label.openExternalLinks() || label.text().contains(u("<a "), Qt::CaseInsensitive) ||
           (label.testAttribute(Qt::WA_SetCursor) &&
            label.cursor().shape() == Qt::PointingHandCursor);
}

bool isUsable(QWidget *widget)
{
    if (const auto *label = qobject_cast<QLabel *>(widget)) {
        return isLinkLabel(*label);
    }
    return qobject_cast<QAbstractButton *>(widget) != nullptr ||
           qobject_cast<QLineEdit *>(widget) != nullptr ||
           qobject_cast<QPlainTextEdit *>(widget) != nullptr ||
           qobject_cast<QTextEdit *>(widget) != nullptr ||
           qobject_cast<QComboBox *>(widget) != nullptr ||
           qobject_cast<QAbstractItemView *>(widget) != nullptr ||
           qobject_cast<QProgressBar *>(widget) != nullptr ||
           qobject_cast<tess::browser::BrowserView *>(widget) != nullptr;
}

// The usable units inside `widget`. A unit's own parts (a list's headers and corner
// button, the browser's engine view) are reached through it, tab bars through their
// tabs and menu bars through their menus' items, so none of those is walked into.
// Windows of their own are other windows.
void collectUnits(QWidget *widget, QList<QWidget *> &units)
{
    const auto children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->isWindow() || qobject_cast<QTabBar *>(child) != nullptr ||
            qobject_cast<QMenuBar *>(child) != nullptr) {
            continue;
        }
        if (isUsable(child)) {
            units.append(child);
        } else {
            collectUnits(child, units);
        }
    }
}

QAccessibleInterface &accessibleOf(QObject *object)
{
    QAccessibleInterface *found = QAccessible::queryAccessibleInterface(object);
    if (found == nullptr) {
        qFatal("no accessible interface for %s", qPrintable(object->objectName()));
    }
    return *found;
}

// The label that names `unit` through Qt's label relation (its buddy); null when none.
QObject *namingLabelOf(QWidget *unit)
{
    const auto relations = accessibleOf(unit).relations(QAccessible::Label);
    return relations.isEmpty() ? nullptr : relations.first().first->object();
}

QString withoutTrailingColon(QString caption)
{
    if (caption.endsWith(QLatin1Char(':')) || caption.endsWith(QChar(0xFF1A))) {
        caption.chop(1);
    }
    return caption;
}

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Names met more than once, each with how often.
QStringList repeated(const QStringList &names)
{
    std::map<QString, int> counts;
    for (const QString &name : names) {
        ++counts[name];
    }
    QStringList found;
    for (const auto &[name, count] : counts) {
        if (count > 1) {
            found.append(QStringLiteral("%1 (%2 times)").arg(name).arg(count));
        }
    }
    return found;
}

// Pages a window shows load from here: a closed local port, so nothing leaves the
// machine.
tess::Settings offlineSettings()
{
    tess::Settings settings = tess::defaultSettings();
    const tess::Text nowhere = "http://127.0.0.1:1/";
    settings.ServiceBaseUrl = nowhere;
    settings.MakerPageUrls.fill(nowhere);
    return settings;
}

} // namespace

class AccessibleNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void everyUnitHasAUniqueName_data();
    void everyUnitHasAUniqueName();
    void unitNames_data();
    void unitNames();
    void tabsAndMenuItemsAreNamedByTheirText();
    void unitsAreFoundByTheirNames();

private:
    QWidget *window(Which which) const;

    tess::ClonerState m_state;
    tess::Settings m_settings = offlineSettings();
    std::unique_ptr<tess::MainWindow> m_main;
    std::unique_ptr<tess::UpdateWindow> m_update;
    std::unique_ptr<tess::LoginWindow> m_login;
};

void AccessibleNamesTest::initTestCase()
{
    m_main = std::make_unique<tess::MainWindow>(m_state, m_settings);
    // The help page's browser is made when its page is first shown.
    auto *tab = tess::testing::findUnit<QTabWidget>(*m_main, "选择夹1");
    tab->setEnabled(true);
    tab->setCurrentIndex(1);
    tab->setCurrentIndex(0);
    QVERIFY(m_main->helpBrowser() != nullptr);

    // Never shown: showing it would start its download.
    tess::UpdateNoticeSource notice;
    notice.cachedRecord = [] { return tess::Text(); };
    notice.readNotice = [] { return tess::TextArray(); };
    tess::UpdateEnvironment environment;
    environment.endProgram = [](int) {};
    m_update = std::make_unique<tess::UpdateWindow>(m_state, m_settings, notice, environment);

    m_login = std::make_unique<tess::LoginWindow>(m_settings);
}

void AccessibleNamesTest::cleanupTestCase()
{
    m_login.reset();
    m_update.reset();
    m_main.reset();
}

QWidget *AccessibleNamesTest::window(Which which) const
{
    switch (which) {
    case Which::Main:
        return m_main.get();
    case Which::Update:
        return m_update.get();
    case Which::Login:
        return m_login.get();
    }
    return nullptr;
}

void AccessibleNamesTest::everyUnitHasAUniqueName_data()
{
    QTest::addColumn<Which>("which");
    // How many units the window has: a walk that misses some fails here.
    QTest::addColumn<int>("count");
    // 10 buttons and the check box, 9 edit boxes, the list, 6 link labels, the browser.
    QTest::newRow("main window") << Which::Main << 28;
    QTest::newRow("update window") << Which::Update << 2;
    QTest::newRow("login window") << Which::Login << 1;
}

// Buttons and check boxes are named by their own caption, which Qt reads for them, so
// the name follows the caption; an edit box named by a label carries that label's
// caption without its colon.
void AccessibleNamesTest::everyUnitHasAUniqueName()
{
    QFETCH(Which, which);
    QFETCH(int, count);
    QList<QWidget *> units;
    collectUnits(window(which), units);
    QCOMPARE(units.size(), count);
    QStringList names;
    for (QWidget *unit : std::as_const(units)) {
        const QString name = accessibleName(unit);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(unit->objectName()));
        names.append(name);
        if (const auto *button = qobject_cast<QAbstractButton *>(unit)) {
            QCOMPARE(name, withoutMnemonic(button->text()));
        }
        if (const auto *label = qobject_cast<QLabel *>(namingLabelOf(unit))) {
            QCOMPARE(name, withoutTrailingColon(label->text()));
        }
    }
    QVERIFY2(repeated(names).isEmpty(), qPrintable(repeated(names).join(u(", "))));
}

void AccessibleNamesTest::unitNames_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("name");
    // The label whose caption names the unit, or empty.
    QTest::addColumn<QString>("label");

    const auto row = [](const char *title, Which which, const char *unit, const char *name,
                        const char *label = "") {
        QTest::newRow(title) << which << u(unit) << u(name) << u(label);
    };
    row("source magazine id", Which::Main, "编辑框_原杂志ID", "要采集的杂志ID", "标签6");
    row("target magazine id", Which::Main, "编辑框_杂志ID", "要克隆到这个杂志ID", "标签15");
    row("activity log", Which::Main, "编辑框_采集动态", "数据动态", "标签_提示3");
    row("shortest interval", Which::Main, "编辑框_分享间隔", "克隆间隔", "标签4");
    // Only a dash stands between the two interval boxes.
    row("longest interval", Which::Main, "编辑框_分享间隔右", "克隆间隔上限");
    row("comments", Which::Main, "编辑框_评论", "评论", "标签3");
    row("timestamp", Which::Main, "编辑框_现在时间戳", "软件格式", "标签9");
    // The caption ends in "+", kept: only a colon is dropped.
    row("seconds to add", Which::Main, "编辑框_加时间", "现在时间+", "标签10");
    row("calculated time", Which::Main, "编辑框_计算结果", "计算结果", "标签13");
    row("item list", Which::Main, "超级列表框1", "宝贝列表");
    row("help page browser", Which::Main, "超文本浏览框3", "使用帮助页面");
    row("tutorial link", Which::Main, "超级链接框3", "-->>查看使用教程");
    // The link labels have no caption: the strip under them names their pages.
    row("forum link", Which::Main, "MakerLinkLabel1", "论坛交流");
    row("promotion tool link", Which::Main, "MakerLinkLabel2", "推广助手");
    row("sharing tool link", Which::Main, "MakerLinkLabel3", "分享助手");
    row("collecting tool link", Which::Main, "MakerLinkLabel4", "采集助手");
    row("favourites tool link", Which::Main, "MakerLinkLabel5", "收藏助手");
    row("download progress", Which::Update, "进度条1", "下载进度");
    row("login page browser", Which::Login, "超文本浏览框1", "登录页面");
}

void AccessibleNamesTest::unitNames()
{
    QFETCH(Which, which);
    QFETCH(QString, unit);
    QFETCH(QString, name);
    QFETCH(QString, label);
    auto *found = window(which)->findChild<QWidget *>(unit);
    QVERIFY2(found != nullptr, qPrintable(unit));
    QCOMPARE(accessibleName(found), name);
    if (label.isEmpty()) {
        QCOMPARE(namingLabelOf(found), nullptr);
        return;
    }
    // Qt's own relation: the label is the unit's buddy, so its mnemonic and a screen
    // reader both lead to the unit.
    auto *naming = window(which)->findChild<QLabel *>(label);
    QVERIFY(naming != nullptr);
    QCOMPARE(naming->buddy(), found);
    QCOMPARE(namingLabelOf(found), naming);
}

void AccessibleNamesTest::tabsAndMenuItemsAreNamedByTheirText()
{
    QAccessibleInterface &bar =
        accessibleOf(tess::testing::findUnit<QTabWidget>(*m_main, "选择夹1")->tabBar());
    QStringList tabNames;
    for (int i = 0; i < bar.childCount(); ++i) {
        if (bar.child(i)->role() == QAccessible::PageTab) {
            tabNames.append(bar.child(i)->text(QAccessible::Name));
        }
    }
    QCOMPARE(tabNames, QStringList({u("操作面板"), u("使用帮助")}));

    const auto menus = m_main->findChildren<QMenu *>();
    QCOMPARE(menus.size(), 2);
    for (QMenu *menu : menus) {
        QAccessibleInterface &accessibleMenu = accessibleOf(menu);
        const auto actions = menu->actions();
        QCOMPARE(accessibleMenu.childCount(), actions.size());
        QStringList names;
        for (int i = 0; i < accessibleMenu.childCount(); ++i) {
            const QString name = accessibleMenu.child(i)->text(QAccessible::Name);
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(actions.at(i)->objectName()));
            QCOMPARE(name, withoutMnemonic(actions.at(i)->text()));
            names.append(name);
        }
        QVERIFY2(repeated(names).isEmpty(), qPrintable(repeated(names).join(u(", "))));
    }
}

void AccessibleNamesTest::unitsAreFoundByTheirNames()
{
    QWidget *main = m_main.get();
    QCOMPARE(findByAccessibleName(main, u("开始克隆")),
             tess::testing::findUnit<QWidget>(*main, "按钮_自动分享"));
    QCOMPARE(findByAccessibleName(main, u("要采集的杂志ID")),
             tess::testing::findUnit<QWidget>(*main, "编辑框_原杂志ID"));
    // Its label reads the same; the label is the box's caption, not a second unit.
    QCOMPARE(findByAccessibleName(main, u("现在时间+")),
             tess::testing::findUnit<QWidget>(*main, "编辑框_加时间"));
    QCOMPARE(findByAccessibleName(m_login.get(), u("登录页面")),
             tess::testing::findUnit<QWidget>(*m_login, "超文本浏览框1"));
    QCOMPARE(findByAccessibleName(main, u("没有这个单元")), nullptr);
    QCOMPARE(findByAccessibleName(main, QString()), nullptr);
    // Another window's unit is not this window's.
    QCOMPARE(findByAccessibleName(main, u("下载进度")), nullptr);

    // A name two units carry finds neither.
    auto twin = std::make_unique<QPushButton>(u("开始克隆"),
                                              tess::testing::findUnit<QWidget>(*main, "panelPage"));
    QCOMPARE(findByAccessibleName(main, u("开始克隆")), nullptr);
    twin.reset();
    QCOMPARE(findByAccessibleName(main, u("开始克隆")),
             tess::testing::findUnit<QWidget>(*main, "按钮_自动分享"));
}

QTEST_MAIN(AccessibleNamesTest)
#include "accessible_names_qtest.moc"
