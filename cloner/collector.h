// Collecting a magazine's items into the list.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class Cloning;

class Collector
{
public:
    Collector(const GroupContext &context, Cloning &cloning);

    void OnCollectButtonClick();

private:
    GroupContext m_context;
    Cloning &m_cloning;
};

} // namespace tess
