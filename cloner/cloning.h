// The clone passes, the stop button and the interval boxes, and the clone threads they
// start.
#pragma once

#include "cloner/clone_requests.h"
#include "cloner/group_context.h"
#include "cloner/item_list.h"

#include <cstdint>
#include <string_view>

class QLineEdit;

namespace tess {

class Cloning
{
public:
    explicit Cloning(const GroupContext &context);

    void OnCloneButtonClick();
    void OnStopButtonClick();
    void OnMinIntervalChanged();
    void OnMaxIntervalChanged();
    void OnCloneMonitorTimerTick();
    // The monitor pass: every row not yet cloned, a random wait after each started one.
    void RunClonePass();

private:
    enum class PassWait { Minimum, Random };

    // The row loop both passes share; false when a stop request or a newer pass ended it.
    bool runRows(PassWait wait, std::uint64_t run);
    // Starts the clone thread of item `itemNumber` (1-based) with its own copies.
    void startClone(int itemNumber);
    void scrollToRow(int row);
    void validateIntervalBox(QLineEdit &box, int lowest, int highest, std::string_view fallback,
                             int &stored);
    bool isLoggedIn();
    void finishPass();
    void showWarningBox(std::string_view text);

    GroupContext m_context;
};

// The clone thread: runs CloneItem for its item and ends. `items` and `job` are the
// thread's own copies, taken on the user-interface thread when it was started.
void CloneThreadProc(ItemList items, const CloneJob &job, int itemNumber);

// Clones item `itemNumber` (row itemNumber - 1): reads its address through the
// user-interface thread, sends the three posts and marks the row "克隆成功" or "克隆失败",
// but only while the row still holds the address read at the start.
void CloneItem(ItemList &items, const CloneJob &job, int itemNumber);

// Clone threads started and not yet at their end (tests and benchmarks wait for them).
int CloneThreadsRunning();

} // namespace tess
