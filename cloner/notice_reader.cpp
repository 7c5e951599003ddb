/*
 * Fetches a notice record from one of two addresses. Each page is read, converted from UTF-8 to
 * GBK when asked, cut to the text between the GBK markers 开始喽 and 结束喽, and split at "|" into
 * fields. ReadNotice tries NoticeUrl1 as UTF-8 first and reads NoticeUrl2 as GBK only when the
 * first gives no record. noticeField reads a field by its enum's index, empty when the record has
 * fewer fields.
 */
#include "cloner/notice_reader.h"

#include "cloner/settings.h"
#include "platform/encoding.h"
#include "platform/http_get.h"
#include "toolkit/conversions.h"

namespace tess {

namespace {

Text gbk(std::string_view utf8)
{
    return Utf8ToGbk(utf8);
}

const Text &startMarker()
{
    static const Text marker = gbk("开始喽");
    return marker;
}

const Text &endMarker()
{
    static const Text marker = gbk("结束喽");
    return marker;
}

} // namespace

Text NoticeReader::NoticeReaderFetch(const Text &url, TextArray &fields, int convert) const
{
    const Text record = NoticeReaderReadPage(url, convert);
    // A record without any "|" counts as none, and the fields are left as they were.
    if (!NoticeReaderContains(record, "|")) {
        return {};
    }
    fields = text::split(record, "|");
    return record;
}

Text NoticeReader::NoticeReaderReadPage(const Text &url, int convert) const
{
    ByteArray page = internet::httpGet(url);
    if (convert == NoticeFromUtf8) {
        page = encoding::convertAllOrNothing(page, "UTF-8", "GBK");
    }
    return NoticeReaderTextBetween(text::fromBytes(page), startMarker(), endMarker());
}

Text NoticeReader::NoticeReaderTextBetween(std::string_view text, std::string_view start,
                                           std::string_view end) const
{
    const int found = text::find(text, start, 1);
    if (found < 1) {
        return {};
    }
    // Positions from text::find count from 1, so the cut starts at byte cutStart - 1: a start
    // marker found at 3 with 6 bytes gives cutStart 9, and an end found at 12 keeps bytes 8 to 10.
    const int cutStart = found + static_cast<int>(start.size());
    const int cutEnd = text::find(text, end, cutStart);
    if (cutEnd < 1) {
        return {};
    }
    return Text(text.substr(static_cast<std::size_t>(cutStart - 1),
                            static_cast<std::size_t>(cutEnd - cutStart)));
}

bool NoticeReader::NoticeReaderContains(std::string_view text, std::string_view sought) const
{
    return text::find(text, sought, 1) > 0;
}

Text ReadNotice(const NoticeReader &reader, const Settings &settings, TextArray &fields)
{
    Text record = reader.NoticeReaderFetch(settings.NoticeUrl1, fields, NoticeFromUtf8);
    if (record.empty()) {
        record = reader.NoticeReaderFetch(settings.NoticeUrl2, fields, NoticeAsGbk);
    }
    return record;
}

Text noticeField(const TextArray &fields, NoticeField field)
{
    const auto index = static_cast<std::size_t>(field);
    return index < fields.size() ? fields[index] : Text();
}

} // namespace tess
