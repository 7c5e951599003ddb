#include "cloner/item_list_format.h"

#include "platform/codepage.h"
#include "platform/framework_ui.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QString>
#include <QUrl>
#include <string>

namespace tess {

namespace {

bool isForbiddenInFileName(unsigned char byte)
{
    static constexpr std::string_view Forbidden = "\\/:*?\"<>|";
    return byte < 0x20 || byte == 0x7F ||
           Forbidden.find(static_cast<char>(byte)) != std::string_view::npos;
}

// The field as one that ends where it ends on reading: each line break (CR LF, a lone
// CR, a lone LF), each zero byte and each 0x1A (a reader's end of the text) as one
// blank, and a lead byte left without its second half at the end as a blank too, so it
// cannot pair with the "|" or the CR behind it.
Text oneLineField(std::string_view field)
{
    // Byte by byte, not character by character: none of these bytes is left in the line,
    // whatever byte a reader pairs it with.
    static constexpr std::string_view FieldEnders("\r\n\0\x1A", 4);
    Text line;
    line.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (FieldEnders.find(field[i]) != std::string_view::npos) {
            line += ' ';
            if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += field[i];
        }
    }
    if (text::endsInLoneLeadByte(line)) {
        line.back() = ' ';
    }
    return line;
}

} // namespace

Text FileNameSafeText(std::string_view text)
{
    Text safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = codepage::characterLength(text, i, codepage::Gbk);
        const auto byte = static_cast<unsigned char>(text[i]);
        if (length == 2) {
            // A two-byte character: its second byte may look like "\" or "|" but is not.
            safe += text.substr(i, 2);
        } else if (isForbiddenInFileName(byte) || codepage::isLeadByte(byte, codepage::Gbk)) {
            // A lead byte without its trail byte would take the next byte of the name.
            safe += '_';
        } else {
            safe += static_cast<char>(byte);
        }
        i += length;
    }
    return text::replaceAll(safe, "..", "__");
}

Text ItemListFileName(DateTime saveDate, std::string_view sourceId, int rowCount)
{
    const Text date = text::replaceAll(FormatDateYmd(saveDate), "-", "");
    return "Lumisket" + date + "（宝贝分类："_gbk + FileNameSafeText(text::trim(sourceId)) +
           "宝贝数量："_gbk + text::fromInteger(rowCount) + "）.txt"_gbk;
}

std::filesystem::path ItemListFolder(const std::filesystem::path &programDirectory)
{
    return programDirectory / "Data";
}

std::filesystem::path PathFromGbkName(std::string_view gbkName)
{
    return toPath(toQString(gbkName));
}

Text FormatItemListLine(const ItemRow &row)
{
    return oneLineField(row.Number) + "|" + oneLineField(row.Url) + "|" + oneLineField(row.Title) +
           "\r\n";
}

TextArray SplitCrLfLines(std::string_view text)
{
    return text::split(text, "\r\n");
}

std::optional<TextArray> ReadChosenLineFile(const MainUnits &units)
{
    const QString chosen = units.fileDialog.open(&units.window);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return SplitCrLfLines(text::readFile(toPath(chosen)));
}

std::optional<ItemRow> ParseItemListLine(std::string_view line)
{
    if (line.empty()) {
        return std::nullopt;
    }
    const TextArray fields = text::split(line, "|");
    const auto field = [&fields](std::size_t index) {
        return index < fields.size() ? fields[index] : Text();
    };
    return ItemRow{field(0), field(1), field(2), Text()};
}

bool IsWebAddress(std::string_view address)
{
    // The rule by which addresses are opened, without the browser's reading of
    // "www.example.com" as a web address: a row names its scheme.
    return ui::isWebAddress(QUrl(toQString(address), QUrl::TolerantMode));
}

} // namespace tess
