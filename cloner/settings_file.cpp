#include "cloner/settings_file.h"

namespace tess {

SettingsFile::SettingsFile(const GroupContext &context) : m_context(context) {}

void SettingsFile::OnSourceMagazineIdLostFocus() {}

void SettingsFile::OnTargetMagazineIdLostFocus() {}

void SettingsFile::OnAutoCloneCheckClick() {}

} // namespace tess
