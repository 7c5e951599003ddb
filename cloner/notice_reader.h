// The remote notice: a record of fields separated by "|" that the maker publishes
// between the markers "开始喽" and "结束喽" on a web page, and the reader that fetches
// and cuts it.
#pragma once

#include "platform/text.h"

namespace tess {

struct Settings;

// The fields of the record that are read.
enum class NoticeField {
    VersionField = 0,
    SwitchField = 1,
    BaseHeadField = 2,
    BaseTailField = 3,
    PanelPageField = 7,
    ManualPageField = 8,
};

// How a page's bytes are taken.
inline constexpr int NoticeAsGbk = 0;
inline constexpr int NoticeFromUtf8 = 1;

// Keeps no state: its operations are all it has.
class NoticeReader
{
public:
    NoticeReader NoticeReaderCopy() const { return NoticeReader(*this); }

    // The record on the page at `url`, or the empty text when it holds none. Only when a
    // record is found are `fields` replaced, by the record split at "|".
    Text NoticeReaderFetch(const Text &url, TextArray &fields, int convert) const;

    // The text between the markers on the page at `url`, or the empty text. With
    // `convert` 1 the page is UTF-8 and is converted to GBK, all or nothing.
    Text NoticeReaderReadPage(const Text &url, int convert) const;

    // The bytes after the first `startMarker` up to the next `endMarker`; empty when
    // either is missing.
    Text NoticeReaderTextBetween(std::string_view text, std::string_view startMarker,
                                 std::string_view endMarker) const;

    bool NoticeReaderContains(std::string_view text, std::string_view sought) const;
};

// Reads the notice as every caller does: the first page converted from UTF-8, and the
// second as GBK only when the first gives no record. Returns the record; `fields` are
// those of the page that gave it.
Text ReadNotice(const NoticeReader &reader, const Settings &settings, TextArray &fields);

// The field `field` of `fields`, or the empty text when the record has fewer.
Text noticeField(const TextArray &fields, NoticeField field);

} // namespace tess
