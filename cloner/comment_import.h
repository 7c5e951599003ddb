// Importing the comments that the clones draw from.
#pragma once

#include "cloner/group_context.h"

namespace tess {

class CommentImport
{
public:
    explicit CommentImport(const GroupContext &context);

    void OnImportCommentsButtonClick();

private:
    GroupContext m_context;
};

} // namespace tess
