// The one adapter over the item list unit 超级列表框1: rows as ItemRow values, cells by
// 0-based row and ItemColumn. A cell outside the list reads as the empty text and
// writing it changes nothing. The plain operations belong to the user-interface thread;
// the any-thread ones carry their work over to it. An ItemList only points at its unit, so
// a worker keeps a copy of its own, made on the user-interface thread when it starts:
// the copy stays valid (and reads empty) after the window is gone.
#pragma once

#include "platform/text.h"

#include <QPointer>
#include <QTableWidget>
#include <optional>
#include <string_view>

namespace tess {

enum class ItemColumn {
    Number = 0, // 序号
    Url = 1,    // 宝贝网址
    Title = 2,  // 宝贝全称
    Status = 3, // 克隆状态
};
inline constexpr int ItemColumnCount = 4;

struct ItemRow
{
    Text Number;
    Text Url;
    Text Title;
    Text Status;

    bool operator==(const ItemRow &) const = default;
};

class ItemList
{
public:
    explicit ItemList(QTableWidget &unit);

    int rowCount() const;
    // Appends the row; its 0-based number.
    int appendRow(const ItemRow &row);
    ItemRow row(int index) const;
    Text cell(int row, ItemColumn column) const;
    void setCell(int row, ItemColumn column, std::string_view text);
    void removeRow(int index);
    void clear();
    // The selected row, or -1.
    int selectedRow() const;

    // From any thread; the empty text once the unit is gone, nothing once the program is
    // ending.
    std::optional<Text> cellFromAnyThread(int row, ItemColumn column) const;
    // From any thread: writes the status cell of `row` only while that row still holds
    // `expectedUrl`, so a clone that outlives its row (deleted, or the list reloaded)
    // never marks another item. True when written.
    bool setStatusIfUrl(int row, std::string_view expectedUrl, std::string_view status);

    QTableWidget &unit() const;

private:
    QPointer<QTableWidget> m_unit;
};

} // namespace tess
