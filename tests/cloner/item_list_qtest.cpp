// Labels: threaded
// The item list adapter and the hint line: rows in and out of the list unit, cells out of
// range, status writes from worker threads that only land on the row they belong to, and
// the hint's ten-second reset.
#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "platform/clock.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <future>
#include <memory>
#include <thread>

using namespace tess;
using namespace tess::literals;

namespace tess {

// How QCOMPARE shows a row that differs.
static char *toString(const ItemRow &row)
{
    const QString shown = QStringLiteral("{%1 | %2 | %3 | %4}")
                              .arg(toQString(row.Number), toQString(row.Url), toQString(row.Title),
                                   toQString(row.Status));
    return qstrdup(shown.toUtf8().constData());
}

} // namespace tess

class ItemListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowsGoInAndComeOutAsTheyWere();
    void cellsOutsideTheListReadEmptyAndIgnoreWrites();
    void selectedRowIsMinusOneWithoutASelection();
    void aWorkerWritesTheStatusOnlyWhileTheRowHoldsItsAddress();
    void aWorkersCopyOutlivesTheUnit();
    void hintWarningIsPutBackAfterTenSeconds();

private:
    std::unique_ptr<QTableWidget> m_unit;
};

namespace {

const ItemRow First{"1", "http://item/1", "标题一"_gbk, ""};
const ItemRow Second{"2", "http://item/2", "标题二"_gbk, "克隆失败"_gbk};

// Runs `work` on a worker thread while the user-interface thread keeps dispatching, as
// a clone thread does while the pass waits.
template <typename Work> auto onWorker(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return result.get();
}

} // namespace

void ItemListTest::init()
{
    m_unit = std::make_unique<QTableWidget>(0, ItemColumnCount);
}

void ItemListTest::cleanup()
{
    m_unit.reset();
}

void ItemListTest::rowsGoInAndComeOutAsTheyWere()
{
    ItemList items(*m_unit);
    QCOMPARE(items.appendRow(First), 0);
    QCOMPARE(items.appendRow(Second), 1);
    QCOMPARE(items.rowCount(), 2);
    QCOMPARE(items.row(0), First);
    QCOMPARE(items.row(1), Second);
    QCOMPARE(items.cell(1, ItemColumn::Title), "标题二"_gbk);
    items.setCell(0, ItemColumn::Status, "克隆成功"_gbk);
    QCOMPARE(m_unit->item(0, 3)->text(), QString::fromUtf8("克隆成功"));
    items.removeRow(0);
    QCOMPARE(items.row(0), Second);
    items.clear();
    QCOMPARE(items.rowCount(), 0);
}

void ItemListTest::cellsOutsideTheListReadEmptyAndIgnoreWrites()
{
    ItemList items(*m_unit);
    items.appendRow(First);
    for (const int row : {-1, 1, 100}) {
        QCOMPARE(items.cell(row, ItemColumn::Url), Text());
        items.setCell(row, ItemColumn::Status, "x");
        items.removeRow(row);
    }
    QCOMPARE(items.cell(0, static_cast<ItemColumn>(7)), Text());
    QCOMPARE(items.rowCount(), 1);
    QCOMPARE(items.row(0), First);
    QCOMPARE(items.row(-1), ItemRow());
}

void ItemListTest::selectedRowIsMinusOneWithoutASelection()
{
    ItemList items(*m_unit);
    items.appendRow(First);
    items.appendRow(Second);
    QCOMPARE(items.selectedRow(), -1);
    m_unit->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_unit->selectRow(1);
    QCOMPARE(items.selectedRow(), 1);
}

void ItemListTest::aWorkerWritesTheStatusOnlyWhileTheRowHoldsItsAddress()
{
    ItemList items(*m_unit);
    items.appendRow(First);
    items.appendRow(Second);
    ItemList workerCopy = items;

    QCOMPARE(onWorker([workerCopy] { return workerCopy.cellFromAnyThread(1, ItemColumn::Url); }),
             std::optional<Text>(Second.Url));
    QVERIFY(onWorker([workerCopy]() mutable {
        return workerCopy.setStatusIfUrl(1, Second.Url, "克隆成功"_gbk);
    }));
    QCOMPARE(items.cell(1, ItemColumn::Status), "克隆成功"_gbk);

    // The first row was deleted meanwhile: row 0 now holds the second item.
    items.removeRow(0);
    QVERIFY(!onWorker([workerCopy]() mutable {
        return workerCopy.setStatusIfUrl(0, First.Url, "克隆失败"_gbk);
    }));
    QCOMPARE(items.cell(0, ItemColumn::Status), "克隆成功"_gbk);
    // Its old row number is past the end now.
    QVERIFY(!onWorker([workerCopy]() mutable {
        return workerCopy.setStatusIfUrl(1, Second.Url, "克隆失败"_gbk);
    }));
}

void ItemListTest::aWorkersCopyOutlivesTheUnit()
{
    ItemList items(*m_unit);
    items.appendRow(First);
    ItemList workerCopy = items;
    m_unit.reset();
    QCOMPARE(onWorker([workerCopy] { return workerCopy.cellFromAnyThread(0, ItemColumn::Url); }),
             std::optional<Text>(Text()));
    QVERIFY(!onWorker([workerCopy]() mutable {
        return workerCopy.setStatusIfUrl(0, First.Url, "克隆成功"_gbk);
    }));
}

void ItemListTest::hintWarningIsPutBackAfterTenSeconds()
{
    // Ten program seconds take 100 ms.
    clock::setTimeScale(0.01);
    QLabel label(QString::fromUtf8("采集杂志宝贝:"));
    HintLine hint(label);
    hint.ShowHintWarning("请先登录美丽说！"_gbk);
    QCOMPARE(label.text(), QString::fromUtf8("请先登录美丽说！"));
    QCOMPARE(hint.text(), "请先登录美丽说！"_gbk);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), QString::fromUtf8("采集杂志宝贝:"), 10000);

    // A label that goes before its reset thread ends is left alone.
    auto gone = std::make_unique<QLabel>();
    HintLine goneHint(*gone);
    goneHint.ShowHintWarning("x");
    gone.reset();
    goneHint.ShowHintWarning("y");
    QTest::qWait(300);
    clock::setTimeScale(1);
}

QTEST_MAIN(ItemListTest)
#include "item_list_qtest.moc"
