// The item list's rows.
#pragma once

#include "platform/text.h"

namespace tess {

enum class ItemColumn { Number = 0, Url = 1, Title = 2, Status = 3 };

struct ItemRow
{
    Text Number;
    Text Url;
    Text Title;
    Text Status;
};

} // namespace tess
