/*
 * Wraps the item table behind bounds-checked reads and writes. Each plain method asserts the
 * user-interface thread. The two any-thread methods hand a lambda to callOnUiThread, which runs
 * the same plain methods there. Cells outside the table are filtered by holds.
 */
#include "cloner/item_list.h"

#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"

#include <QTableWidget>

namespace tess {

namespace {

// True only for a cell inside the table as it is now. In a 5-row table, row 5 or column 4 is
// outside.
bool holds(const QTableWidget &unit, int row, ItemColumn column)
{
    const int index = static_cast<int>(column);
    return row >= 0 && row < unit.rowCount() && index >= 0 && index < unit.columnCount();
}

} // namespace

ItemList::ItemList(QTableWidget &unit) : m_unit(&unit) {}

QTableWidget &ItemList::unit() const
{
    ui::assertUiThread();
    return *m_unit;
}

int ItemList::rowCount() const
{
    ui::assertUiThread();
    return m_unit->rowCount();
}

int ItemList::appendRow(const ItemRow &row)
{
    ui::assertUiThread();
    const int index = m_unit->rowCount();
    m_unit->insertRow(index);
    // The array order must follow ItemColumn's values, since column i takes cells[i]. The table
    // owns each new item.
    const std::string_view cells[ItemColumnCount] = {row.Number, row.Url, row.Title, row.Status};
    for (int column = 0; column < ItemColumnCount; ++column) {
        m_unit->setItem(index, column, new QTableWidgetItem(toQString(cells[column])));
    }
    return index;
}

ItemRow ItemList::row(int index) const
{
    ui::assertUiThread();
    return {cell(index, ItemColumn::Number), cell(index, ItemColumn::Url),
            cell(index, ItemColumn::Title), cell(index, ItemColumn::Status)};
}

Text ItemList::cell(int row, ItemColumn column) const
{
    ui::assertUiThread();
    if (!holds(*m_unit, row, column)) {
        return {};
    }
    const QTableWidgetItem *item = m_unit->item(row, static_cast<int>(column));
    // A cell inside the table may still hold no item, and that also reads as the empty text.
    return item == nullptr ? Text() : fromQString(item->text());
}

void ItemList::setCell(int row, ItemColumn column, std::string_view text)
{
    ui::assertUiThread();
    if (!holds(*m_unit, row, column)) {
        return;
    }
    QTableWidgetItem *item = m_unit->item(row, static_cast<int>(column));
    // An empty slot gets a new item, so the write is not lost.
    if (item == nullptr) {
        m_unit->setItem(row, static_cast<int>(column), new QTableWidgetItem(toQString(text)));
    } else {
        item->setText(toQString(text));
    }
}

void ItemList::removeRow(int index)
{
    ui::assertUiThread();
    if (index >= 0 && index < m_unit->rowCount()) {
        m_unit->removeRow(index);
    }
}

void ItemList::clear()
{
    ui::assertUiThread();
    m_unit->setRowCount(0);
}

int ItemList::selectedRow() const
{
    ui::assertUiThread();
    const QList<QTableWidgetItem *> selected = m_unit->selectedItems();
    // With several cells selected, the row of the first item in the returned list is used.
    return selected.isEmpty() ? -1 : selected.first()->row();
}

std::optional<Text> ItemList::cellFromAnyThread(int row, ItemColumn column) const
{
    // m_unit is tested on the user-interface thread, so the check and the read see the same table.
    return ui::callOnUiThread(
        [this, row, column] { return m_unit.isNull() ? Text() : cell(row, column); });
}

bool ItemList::setStatusIfUrl(int row, std::string_view expectedUrl, std::string_view status)
{
    return ui::callOnUiThread([this, row, expectedUrl, status] {
               // The URL check and the write run in one call on the user-interface thread, so no
               // row change can come between them. A deleted row, or one reloaded with another
               // URL, gives false. When the call cannot run at all, value_or also gives false.
               if (m_unit.isNull() || !holds(*m_unit, row, ItemColumn::Status) ||
                   cell(row, ItemColumn::Url) != expectedUrl) {
                   return false;
               }
               setCell(row, ItemColumn::Status, status);
               return true;
           })
        .value_or(false);
}

} // namespace tess
