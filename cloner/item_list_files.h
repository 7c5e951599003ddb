// Saving and opening item lists, and the list's menu.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class ItemListFiles
{
public:
    explicit ItemListFiles(const GroupContext &context);

    void OnItemListRightClick();
    void OnSaveItemsButtonClick();
    void OnOpenItemsButtonClick();
    void OnOpenItemMenuClick();
    void OnDeleteItemMenuClick();

private:
    GroupContext m_context;
};

} // namespace tess
