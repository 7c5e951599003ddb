// Config.ini: the magazine ids and the auto-clone box, kept as soon as they change.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class SettingsFile
{
public:
    explicit SettingsFile(const GroupContext &context);

    void OnSourceMagazineIdLostFocus();
    void OnTargetMagazineIdLostFocus();
    void OnAutoCloneCheckClick();

private:
    GroupContext m_context;
};

} // namespace tess
