#include "cloner/developer_panel.h"

namespace tess {

DeveloperPanel::DeveloperPanel(const GroupContext &context) : m_context(context) {}

void DeveloperPanel::OnClockTimerTick() {}

void DeveloperPanel::OnTimestampButtonClick() {}

void DeveloperPanel::OnImportTimesButtonClick() {}

} // namespace tess
