// Saving the item list to a file in Data and filling it from one, and the list's pop-up
// menu (open the item in the browser, delete its row).
#pragma once

#include "cloner/group_context.h"
#include "toolkit/timing.h"

#include <filesystem>
#include <functional>

namespace tess {

class ItemListFiles
{
public:
    // What a save reads of the world besides the units: the clock (the file name holds
    // the date) and the program's directory. The program leaves both at the real ones.
    struct Surroundings
    {
        std::function<DateTime()> now = CurrentDateTime;
        // Empty: the folder of the program file.
        std::filesystem::path programDirectory;
    };

    explicit ItemListFiles(const GroupContext &context);
    ItemListFiles(const GroupContext &context, Surroundings surroundings);

    void OnItemListRightClick();
    void OnSaveItemsButtonClick();
    void OnOpenItemsButtonClick();
    void OnOpenItemMenuClick();
    void OnDeleteItemMenuClick();

private:
    // Trims RightClickedItemUrl; when nothing is left, shows the hint and gives false.
    bool takeRightClickedItem();
    void showNoItemHint();
    std::filesystem::path programDirectory() const;
    // Appends every row to `path`; false at the first row that could not be written.
    bool appendRows(const std::filesystem::path &path) const;

    GroupContext m_context;
    Surroundings m_surroundings;
};

} // namespace tess
