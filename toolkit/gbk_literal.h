// System texts written readably in the source and converted to GBK at this one place.
#pragma once

#include "toolkit/conversions.h"

namespace tess::literals {

inline Text operator""_gbk(const char *utf8, std::size_t size)
{
    return Utf8ToGbk(std::string_view(utf8, size));
}

} // namespace tess::literals
