#include "cloner/item_list_files.h"

#include "cloner/hint_line.h"
#include "cloner/item_list.h"
#include "cloner/item_list_format.h"
#include "cloner/state.h"
#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"
#include "ui_main_window.h"

#include <QCursor>
#include <QMenu>
#include <QTableWidget>
#include <algorithm>
#include <climits>

namespace tess {

namespace {

QString caption()
{
    return toQString("提示"_gbk);
}

} // namespace

ItemListFiles::ItemListFiles(const GroupContext &context) : ItemListFiles(context, Surroundings())
{
}

ItemListFiles::ItemListFiles(const GroupContext &context, Surroundings surroundings)
    : m_context(context), m_surroundings(std::move(surroundings))
{
}

std::filesystem::path ItemListFiles::programDirectory() const
{
    return m_surroundings.programDirectory.empty() ? ui::programDirectoryPath()
                                                   : m_surroundings.programDirectory;
}

void ItemListFiles::OnSaveItemsButtonClick()
{
    const int rows = m_context.items.rowCount();
    if (rows < 1) {
        ui::messageBox(toQString("还没有宝贝信息哦~"_gbk), caption(), ui::StyleExclamation);
        return;
    }
    const Text sourceId = fromQString(m_context.units.ui.编辑框_原杂志ID->text());
    const std::filesystem::path folder = ItemListFolder(programDirectory());
    const std::filesystem::path file =
        folder / PathFromGbkName(ItemListFileName(m_surroundings.now(), sourceId, rows));
    // The folder is made when missing, and success is only claimed for a complete list.
    if (!text::createFolder(folder) || !appendRows(file)) {
        ui::messageBox(toQString("保存失败！无法写入文件："_gbk) + fromPath(file), caption(),
                       ui::StyleExclamation);
        return;
    }
    ui::messageBox(toQString("保存成功！请到软件安装目录下的Data文件夹中查找"_gbk), caption(),
                   ui::StyleInformation);
}

bool ItemListFiles::appendRows(const std::filesystem::path &file) const
{
    const int rows = m_context.items.rowCount();
    // One open, write and close per row; stopping at the first failure keeps the file a
    // prefix of the list instead of a list with holes.
    for (int row = 0; row < rows; ++row) {
        if (!text::appendToFile(file, FormatItemListLine(m_context.items.row(row)))) {
            return false;
        }
    }
    return true;
}

void ItemListFiles::OnOpenItemsButtonClick()
{
    ItemList &items = m_context.items;
    items.clear();
    std::optional<TextArray> lines = ReadChosenLineFile(m_context.units);
    if (!lines) {
        return;
    }
    ClonerState &state = m_context.state;
    state.ImportedLines = std::move(*lines);
    state.ImportedLineCount =
        static_cast<int>(std::min<std::size_t>(state.ImportedLines.size(), INT_MAX));
    int lastRow = -1;
    for (const Text &line : state.ImportedLines) {
        if (const std::optional<ItemRow> row = ParseItemListLine(line)) {
            lastRow = items.appendRow(*row);
        }
    }
    // Nothing is drawn in between, so scrolling to the last new row once looks the same as
    // scrolling to each. The list lays new rows out only when the event loop next runs, and
    // until then its scroll bar ends at the old rows: lay them out first.
    if (lastRow >= 0) {
        QTableWidget &unit = items.unit();
        unit.doItemsLayout();
        unit.scrollToItem(unit.item(lastRow, static_cast<int>(ItemColumn::Number)));
    }
}

void ItemListFiles::OnItemListRightClick()
{
    m_context.state.RightClickedItemUrl =
        m_context.items.cell(m_context.items.selectedRow(), ItemColumn::Url);
    m_context.units.ui.右键菜单->popup(QCursor::pos());
}

void ItemListFiles::showNoItemHint()
{
    m_context.hint.ShowHintWarning("啊哦！还木有宝贝呦！！"_gbk);
}

bool ItemListFiles::takeRightClickedItem()
{
    Text &url = m_context.state.RightClickedItemUrl;
    url = text::trim(url);
    if (url.empty()) {
        showNoItemHint();
        return false;
    }
    return true;
}

void ItemListFiles::OnOpenItemMenuClick()
{
    if (!takeRightClickedItem()) {
        return;
    }
    const Text &url = m_context.state.RightClickedItemUrl;
    // A row may come from any file; only web addresses go to the browser.
    if (!IsWebAddress(url)) {
        showNoItemHint();
        return;
    }
    ui::openAddress(toQString(url));
}

void ItemListFiles::OnDeleteItemMenuClick()
{
    if (takeRightClickedItem()) {
        m_context.items.removeRow(m_context.items.selectedRow());
    }
}

} // namespace tess
