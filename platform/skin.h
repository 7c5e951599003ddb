// The skin layer: a skin is a Qt style sheet that gives every window of the program its
// look (in place of a skin library's SkinH_AttachRes).
#pragma once

#include <string_view>

namespace tess::skin {

// Applies the skin's bytes (a style sheet in UTF-8) to the whole program; no bytes give
// the ordinary look back. Returns 0.
int attachRes(std::string_view skinBytes);

} // namespace tess::skin
