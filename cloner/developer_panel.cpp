/*
 * Handlers for the developer panel. There is a clock label refreshed on each timer tick, a
 * calculator that adds the offset box to the current Unix timestamp, and an import that writes a
 * chosen file's lines into the Number column. The clock and the calculator read the time only
 * through `now`.
 */
#include "cloner/developer_panel.h"

#include "cloner/item_list.h"
#include "cloner/item_list_format.h"
#include "cloner/state.h"
#include "platform/framework_ui.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QTableWidget>
#include <algorithm>

namespace tess {

DeveloperPanel::DeveloperPanel(const GroupContext &context, std::function<DateTime()> now)
    : m_context(context), m_now(std::move(now))
{
}

void DeveloperPanel::OnClockTimerTick()
{
    m_context.units.ui.标签_当前时间->setText(toQString(FormatDateTime(m_now())));
}

void DeveloperPanel::OnTimestampButtonClick()
{
    Ui::MainWindow &u = m_context.units.ui;
    u.编辑框_现在时间戳->setText(toQString(text::fromInteger(UnixTimestamp(m_now()))));
    // The timestamp is read back from the box just written, so the sum starts from exactly the
    // text shown.
    const std::int64_t now = text::toInteger64(fromQString(u.编辑框_现在时间戳->text()));
    const std::int64_t added = text::toInteger64(fromQString(u.编辑框_加时间->text()));
    const double sum = static_cast<double>(now) + static_cast<double>(added);
    u.编辑框_计算结果->setText(toQString(text::fromDouble(sum)));
}

void DeveloperPanel::OnImportTimesButtonClick()
{
    ItemList &items = m_context.items;
    const int rows = items.rowCount();
    std::optional<TextArray> lines = ReadChosenLineFile(m_context.units);
    if (!lines) {
        return;
    }
    ClonerState &state = m_context.state;
    state.ImportedLines = std::move(*lines);
    state.ImportedLineCount =
        static_cast<int>(std::min<std::size_t>(state.ImportedLines.size(), rows));
    for (int row = 0; row < state.ImportedLineCount; ++row) {
        items.setCell(row, ItemColumn::Number, state.ImportedLines[static_cast<std::size_t>(row)]);
    }
    if (state.ImportedLineCount > 0) {
        QTableWidget &unit = items.unit();
        unit.scrollToItem(unit.item(state.ImportedLineCount - 1, 0));
    }
}

} // namespace tess
