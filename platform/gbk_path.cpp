/*
 * Converts between the program's GBK texts and file-system paths by going through UTF-16 in both
 * directions.
 */
#include "platform/gbk_path.h"

#include "platform/codepage.h"

namespace tess {

std::filesystem::path pathFromText(std::string_view gbk)
{
    return std::filesystem::path(codepage::toUtf16(gbk, codepage::Gbk));
}

Text textFromPath(const std::filesystem::path &path)
{
    return codepage::fromUtf16(path.u16string(), codepage::Gbk);
}

} // namespace tess
