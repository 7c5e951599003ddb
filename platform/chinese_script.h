// Traditional to simplified Chinese over OpenCC, standing in for LCMapStringA with
// LCMAP_SIMPLIFIED_CHINESE. Works on UTF-8; the code-page layer does the rest.
#pragma once

#include <string>
#include <string_view>

namespace tess::chinese_script {

// The UTF-8 text with traditional characters replaced by their simplified forms;
// characters without another form are kept. When the conversion tables cannot be
// loaded the text comes back unchanged. Safe to call from any thread.
std::string toSimplifiedUtf8(std::string_view utf8);

} // namespace tess::chinese_script
