// File-system paths from and to the program's GBK texts.
#pragma once

#include "platform/text.h"

#include <filesystem>

namespace tess {

std::filesystem::path pathFromText(std::string_view gbk);
Text textFromPath(const std::filesystem::path &path);

} // namespace tess
