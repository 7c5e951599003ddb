// The developer panel, driven through the real main window offscreen: the clock label,
// the timestamp sum on a fixed date and the time import into column 0.
#include "cloner/developer_panel.h"
#include "cloner/group_context.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "testing/support/box_answerer.h"
#include "testing/support/file_choice.h"
#include "testing/support/units.h"
#include "toolkit/qt_text.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tess;

namespace {

// 21 June 2013, 09:05:07 local time, read as UTC+8: 1371776707.
constexpr DateTime Now = 41446.0 + (9 * 3600.0 + 5 * 60.0 + 7.0) / 86400.0;

// Turns a UTF-8 literal into a QString, so the Chinese texts the widgets show can be compared
// directly.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Each test gets a fresh ClonerState, MainWindow and DeveloperPanel from init(). The panel's clock
// always answers Now, so the label, the timestamp boxes and the sums come out the same on every
// run.
class DeveloperPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clockShowsTheDateTime();
    void timestampSum_data();
    void timestampSum();
    void timeImport_data();
    void timeImport();
    void cancelledTimeImportChangesNothing();

private:
    // Finds a unit of the main window by its object name and type, the way the panel itself is
    // wired to the window's widgets.
    template <typename T> T *unit(const char *name) const
    {
        return testing::findUnit<T>(*m_window, name);
    }
    // Clicks 批量导入时间 and answers the file dialog with `file` (empty: cancel).
    void importThroughDialog(const QString &file);

    ClonerState m_state;
    std::unique_ptr<MainWindow> m_window;
    // Built from the window's units, items, hint and status parts, so cleanup() resets it before
    // the window.
    std::unique_ptr<DeveloperPanel> m_panel;
};

void DeveloperPanelTest::init()
{
    // Cleared before the window is built, so imported lines and counts left by one test never
    // reach the next.
    m_state = {};
    m_window = std::make_unique<MainWindow>(m_state, settings());
    // The lambda stands in for the current time: every "now" the panel reads is 21 June 2013,
    // 09:05:07, which it shows as the timestamp 1371776707.
    m_panel = std::make_unique<DeveloperPanel>(
        GroupContext{m_window->mainUnits(), m_state, settings(), m_window->items(),
                     m_window->hint(), m_window->statusParts()},
        [] { return Now; });
}

void DeveloperPanelTest::cleanup()
{
    m_panel.reset();
    m_window.reset();
}

void DeveloperPanelTest::importThroughDialog(const QString &file)
{
    // The choice has to exist before the click, because the click opens the file dialog that it
    // answers. It is dropped once the click has returned.
    const testing::FileChoice choice(file);
    unit<QPushButton>("按钮_批量导入时间")->click();
}

void DeveloperPanelTest::clockShowsTheDateTime()
{
    // The label stays empty until the first tick. The tick fills it with no zero padding for
    // month, day or hour, but with two-digit minutes and seconds.
    QCOMPARE(unit<QLabel>("标签_当前时间")->text(), QString());
    m_panel->OnClockTimerTick();
    QCOMPARE(unit<QLabel>("标签_当前时间")->text(), u("2013-6-21 9:05:07"));
}

void DeveloperPanelTest::timestampSum_data()
{
    // Each row adds "added" to the base timestamp 1371776707. For example "60" gives 1371776767,
    // "-7" gives 1371776700, and "30abc" reads only its leading 30, giving 1371776737. Full-width
    // "１２" counts as 12, giving 1371776719, and text without digits adds 0.
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty box adds nothing") << QString() << u("1371776707");
    QTest::newRow("a minute") << u("60") << u("1371776767");
    QTest::newRow("negative") << u("-7") << u("1371776700");
    QTest::newRow("leading digits only") << u("30abc") << u("1371776737");
    QTest::newRow("no digits") << u("abc") << u("1371776707");
    QTest::newRow("full-width digits") << u("１２") << u("1371776719");
    QTest::newRow("beyond 13 digits") << u("99999999999999999999") << u("9.223372038227e+18");
}

void DeveloperPanelTest::timestampSum()
{
    QFETCH(QString, added);
    QFETCH(QString, result);
    unit<QLineEdit>("编辑框_加时间")->setText(added);
    m_panel->OnTimestampButtonClick();
    // The "now" box shows the base timestamp whatever was added.
    QCOMPARE(unit<QLineEdit>("编辑框_现在时间戳")->text(), u("1371776707"));
    QCOMPARE(unit<QLineEdit>("编辑框_计算结果")->text(), result);
}

void DeveloperPanelTest::timeImport_data()
{
    // rows is how many list rows exist before the import, and numbers is column 0 afterwards.
    // lines is the size of ImportedLines and used is ImportedLineCount. With four lines and three
    // rows, all four are kept but only three are used. A zero byte ends the reading, so "c" is
    // dropped in the last case.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("numbers"); // column 0 afterwards
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("used");
    QTest::newRow("more lines than rows")
        << 3 << QByteArray("10:00\r\n11:00\r\n12:00\r\n13:00\r\n")
        << QStringList{u("10:00"), u("11:00"), u("12:00")} << 4 << 3;
    QTest::newRow("fewer lines than rows")
        << 3 << QByteArray("10:00") << QStringList{u("10:00"), u("2"), u("3")} << 1 << 1;
    QTest::newRow("the last line end adds no line")
        << 3 << QByteArray("a\r\nb\r\n") << QStringList{u("a"), u("b"), u("3")} << 2 << 2;
    QTest::newRow("a blank line empties its row")
        << 3 << QByteArray("a\r\n\r\nc") << QStringList{u("a"), QString(), u("c")} << 3 << 3;
    QTest::newRow("empty file") << 3 << QByteArray() << QStringList{u("1"), u("2"), u("3")} << 0
                                << 0;
    QTest::newRow("empty list") << 0 << QByteArray("a\r\nb") << QStringList{} << 2 << 0;
    QTest::newRow("ends at a zero byte")
        << 3 << QByteArray("a\r\nb\0c", 6) << QStringList{u("a"), u("b"), u("3")} << 2 << 2;
}

void DeveloperPanelTest::timeImport()
{
    QFETCH(int, rows);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, numbers);
    QFETCH(int, lines);
    QFETCH(int, used);
    ItemList &items = m_window->items();
    // Rows are numbered 1 to rows, so a row the import does not reach keeps its own number, for
    // example "2" and "3" in the fewer-lines case.
    for (int row = 1; row <= rows; ++row) {
        items.appendRow({text::fromInteger(row), "http://x/" + text::fromInteger(row), "t", "s"});
    }
    // The folder and times.txt are deleted when the test returns.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(u("times.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();

    importThroughDialog(file);

    QStringList shown;
    for (int row = 0; row < items.rowCount(); ++row) {
        shown << toQString(items.cell(row, ItemColumn::Number));
        // The other columns are not touched.
        QCOMPARE(items.cell(row, ItemColumn::Url), "http://x/" + text::fromInteger(row + 1));
        QCOMPARE(items.cell(row, ItemColumn::Status), Text("s"));
    }
    QCOMPARE(shown, numbers);
    // lines counts every line the file had; used counts only those placed into rows.
    QCOMPARE(static_cast<int>(m_state.ImportedLines.size()), lines);
    QCOMPARE(m_state.ImportedLineCount, used);
}

void DeveloperPanelTest::cancelledTimeImportChangesNothing()
{
    m_window->items().appendRow({"1", "http://x/1", "t", ""});
    m_state.ImportedLines = {"kept"};
    m_state.ImportedLineCount = 1;
    importThroughDialog(QString());
    QCOMPARE(m_window->items().cell(0, ItemColumn::Number), Text("1"));
    QCOMPARE(m_state.ImportedLines, TextArray{"kept"});
    QCOMPARE(m_state.ImportedLineCount, 1);
}

QTEST_MAIN(DeveloperPanelTest)
#include "developer_panel_qtest.moc"
