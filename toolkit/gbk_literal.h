// System texts are written in the source as readable UTF-8 literals and held as GBK like
// every other text: "克隆成功"_gbk. This is the one place where such a literal becomes GBK.
#pragma once

#include "platform/text.h"

#include <cstddef>

namespace tess {
inline namespace literals {

// The UTF-8 literal as GBK; characters GBK cannot hold become "?".
Text operator""_gbk(const char *utf8, std::size_t length);

} // namespace literals
} // namespace tess
