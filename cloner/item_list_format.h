// Item-list files and time lists: their names, their lines and the fields of a line.
// Pure functions, so the handlers only read, write and show.
#pragma once

#include "cloner/group_context.h"
#include "cloner/item_list.h"
#include "platform/text.h"
#include "toolkit/timing.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tess {

// The text with every character a file name cannot hold on either system (path
// separators, : * ? " < > |, control bytes) and every ".." replaced by "_", so it can
// only ever name a file inside its folder. Two-byte characters (a lead byte 0x81-0xFE
// and a trail byte 0x40-0x7E or 0x80-0xFE) pass unchanged; a lead byte without its trail
// byte becomes "_" too, as it would take the next byte of the name for its own.
Text FileNameSafeText(std::string_view text);

// "Lumisket" yyyymmdd "（宝贝分类：" id "宝贝数量：" rowCount "）.txt", the id trimmed
// and made file-name safe. GBK.
Text ItemListFileName(DateTime saveDate, std::string_view sourceId, int rowCount);

// The folder the lists are saved to: Data in the program's directory.
std::filesystem::path ItemListFolder(const std::filesystem::path &programDirectory);
// A GBK file name as a path of this system.
std::filesystem::path PathFromGbkName(std::string_view gbkName);

// "number|address|title" and CR LF; the status is not saved. Each line break in a field
// (CR LF, a lone CR, a lone LF), each zero byte and each 0x1A is written as a blank, and
// so is a lead byte at the end of a field that lacks its second half, so that a saved row
// reads back as one row with its own fields: a title taken from a page can never end its
// line, end the file's text, add rows of its own or take the next field for its own.
Text FormatItemListLine(const ItemRow &row);

// A file's text split at CR LF: an empty line between two line ends counts, nothing
// after the last line end does, an empty text has no lines.
TextArray SplitCrLfLines(std::string_view text);

// Shows the open-file dialog; the CR LF lines of the file chosen (empty when it cannot be
// read), or nothing when the user cancels.
std::optional<TextArray> ReadChosenLineFile(const MainUnits &units);

// Fields 1 to 3 of a "|"-separated line as number, address and title; fields after the
// third are ignored, missing ones are empty, nothing is trimmed. An empty line is no row.
std::optional<ItemRow> ParseItemListLine(std::string_view line);

// True for an http or https address with a host: the only kind the list's menu hands
// the browser, since a row may come from any file (a local path, another scheme).
bool IsWebAddress(std::string_view address);

} // namespace tess
