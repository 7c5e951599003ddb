/*
 * Converts between the program's GBK byte texts and Qt's UTF-16 strings through the code-page
 * layer, and between Qt file names and filesystem paths through UTF-16 with no GBK step.
 */
#include "toolkit/qt_text.h"

#include "platform/codepage.h"

namespace tess {

QString toQString(std::string_view gbk)
{
    const std::u16string units = codepage::toUtf16(text::fromBytes(gbk), codepage::Gbk);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

Text fromQString(const QString &string)
{
    // The QString's units are viewed in place, not copied.
    const std::u16string_view units(reinterpret_cast<const char16_t *>(string.utf16()),
                                    static_cast<std::size_t>(string.size()));
    return text::fromBytes(codepage::fromUtf16(units, codepage::Gbk));
}

std::filesystem::path toPath(const QString &fileName)
{
    return std::filesystem::path(fileName.toStdU16String());
}

QString fromPath(const std::filesystem::path &path)
{
    return QString::fromStdU16String(path.u16string());
}

} // namespace tess
