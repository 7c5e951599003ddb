// The developer panel beyond the window's edge: clock, timestamp calculator, time import.
#pragma once

#include "cloner/group_context.h"
#include "toolkit/timing.h"

#include <functional>

namespace tess {

class DeveloperPanel
{
public:
    // `now` gives the current local date-time; tests fix it.
    explicit DeveloperPanel(const GroupContext &context,
                            std::function<DateTime()> now = CurrentDateTime);

    void OnClockTimerTick();
    void OnTimestampButtonClick();
    void OnImportTimesButtonClick();

private:
    GroupContext m_context;
    std::function<DateTime()> m_now;
};

} // namespace tess
