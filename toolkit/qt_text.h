// The only crossing between the program's GBK texts and Qt's strings, used at the
// widget boundary and for values that arrive as UTF-8 (environment, file names).
#pragma once

#include "platform/text.h"

#include <QString>
#include <filesystem>

namespace tess {

// GBK text to QString; the text ends at its first zero byte.
QString toQString(std::string_view gbk);
// QString to GBK; characters GBK cannot hold become "?".
Text fromQString(const QString &string);

// A file name from Qt (a dialog's choice) as a path of this system, and back.
std::filesystem::path toPath(const QString &fileName);
QString fromPath(const std::filesystem::path &path);

} // namespace tess
