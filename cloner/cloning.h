// The clone passes, the stop button and the interval boxes.
#pragma once

#include "cloner/group_context.h"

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

private:
    GroupContext m_context;
};

} // namespace tess
