#include "cloner/item_list_files.h"

namespace tess {

ItemListFiles::ItemListFiles(const GroupContext &context) : m_context(context) {}

void ItemListFiles::OnItemListRightClick() {}

void ItemListFiles::OnSaveItemsButtonClick() {}

void ItemListFiles::OnOpenItemsButtonClick() {}

void ItemListFiles::OnOpenItemMenuClick() {}

void ItemListFiles::OnDeleteItemMenuClick() {}

} // namespace tess
