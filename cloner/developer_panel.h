// The developer panel beyond the window's edge: clock, timestamp calculator, time import.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class DeveloperPanel
{
public:
    explicit DeveloperPanel(const GroupContext &context);

    void OnClockTimerTick();
    void OnTimestampButtonClick();
    void OnImportTimesButtonClick();

private:
    GroupContext m_context;
};

} // namespace tess
