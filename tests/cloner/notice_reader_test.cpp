#include "cloner/notice_reader.h"
#include "cloner/settings.h"
#include "testing/support/notice_scenario.h"
#include "testing/support/standin.h"
#include "toolkit/conversions.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

using testing::NoticePage;
using testing::noticeScenario;

// The markers are kept in GBK so they match both a converted UTF-8 page and a page that is already
// GBK.
const Text StartMarker = Utf8ToGbk("开始喽");
const Text EndMarker = Utf8ToGbk("结束喽");

// ---- cutting the record ----

struct BetweenCase
{
    const char *name;
    Text page;
    Text record;
};

void PrintTo(const BetweenCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoticeTextBetween : public ::testing::TestWithParam<BetweenCase>
{
};

// The record starts after the first start marker and ends at the first end marker after it. A
// missing marker, or an end that comes only before the start, gives an empty record.
TEST_P(NoticeTextBetween, CutsFromTheFirstStartToTheNextEnd)
{
    const NoticeReader reader;
    EXPECT_EQ(reader.NoticeReaderTextBetween(GetParam().page, StartMarker, EndMarker),
              GetParam().record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeTextBetween,
    ::testing::Values(
        BetweenCase{"Record", "<p>" + StartMarker + "130|1" + EndMarker + "</p>", "130|1"},
        BetweenCase{"NoStartMarker", "<p>130|1" + EndMarker + "</p>", ""},
        BetweenCase{"NoEndMarker", StartMarker + "130|1", ""},
        BetweenCase{"EndOnlyBeforeStart", EndMarker + "x" + StartMarker + "130|1", ""},
        BetweenCase{"MarkersTouch", StartMarker + EndMarker, ""},
        BetweenCase{"FirstStartNextEnd",
                    StartMarker + "a" + EndMarker + StartMarker + "b" + EndMarker, "a"},
        BetweenCase{"SecondStartInsideIsKept", StartMarker + "a" + StartMarker + "b" + EndMarker,
                    "a" + StartMarker + "b"},
        // 0x81 takes the marker's first byte as its own trail byte: no marker there.
        BetweenCase{"NeverInsideATwoByteCharacter",
                    "\x81" + StartMarker + "x" + EndMarker + StartMarker + "y" + EndMarker, "y"},
        BetweenCase{"EmptyPage", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty haystack finds nothing, and "ABC" does not contain "b", so the search is
// case-sensitive.
TEST(NoticeReaderContains, SearchesCaseSensitively)
{
    const NoticeReader reader;
    EXPECT_TRUE(reader.NoticeReaderContains("130|1", "|"));
    EXPECT_FALSE(reader.NoticeReaderContains("130", "|"));
    EXPECT_FALSE(reader.NoticeReaderContains("", "|"));
    EXPECT_FALSE(reader.NoticeReaderContains("ABC", "b"));
    // A copy is a reader like the first.
    EXPECT_TRUE(reader.NoticeReaderCopy().NoticeReaderContains("a|b", "|"));
}

// ---- fetching a page ----

class NoticePages : public ::testing::Test
{
protected:
    NoticePages()
    {
        settings.NoticeUrl1 = testing::noticeUrl1(standIn.baseUrl());
        settings.NoticeUrl2 = testing::noticeUrl2(standIn.baseUrl());
    }

    std::vector<std::string> pathsAsked() const
    {
        std::vector<std::string> paths;
        for (const auto &request : standIn.requests()) {
            // The query is cut off so tests compare only the page path, whatever keys were sent.
            paths.push_back(request.target.substr(0, request.target.find('?')));
        }
        return paths;
    }

    testing::StandIn standIn;
    Settings settings = defaultSettings();
    NoticeReader reader;
};

struct FetchCase
{
    const char *name;
    NoticePage page1;
    Text record; // GBK
    TextArray fields;
};

void PrintTo(const FetchCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoticeFetch : public NoticePages, public ::testing::WithParamInterface<FetchCase>
{
};

// This list is a sentinel: a fetch that finds no record must hand it back unchanged rather than
// clear it.
const TextArray Untouched = {"earlier"};

std::string withZero()
{
    // sizeof counts the literal's closing null, and subtracting one drops only that byte. The zero
    // after "<p>" stays inside the page, so the markers lie beyond it and the case expects no
    // record.
    static constexpr char page[] = "<p>\0开始喽130|1结束喽</p>";
    return std::string(page, sizeof page - 1);
}

TEST_P(NoticeFetch, FirstPageFromUtf8)
{
    // Each case's NoticePage describes only the first page, and the scenario builds the served
    // body and status from it.
    standIn.setScenario(noticeScenario(GetParam().page1));
    // Starting from the sentinel shows whether a failed fetch touches the fields.
    TextArray fields = Untouched;
    EXPECT_EQ(reader.NoticeReaderFetch(settings.NoticeUrl1, fields, NoticeFromUtf8),
              GetParam().record);
    EXPECT_EQ(fields, GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeFetch,
    ::testing::Values(
        FetchCase{"NineFields",
                  {"130|1|a/|b/|x|y|z|1|m"},
                  "130|1|a/|b/|x|y|z|1|m",
                  {"130", "1", "a/", "b/", "x", "y", "z", "1", "m"}},
        FetchCase{"LastEmptyFieldDropped", {"130|1|"}, "130|1|", {"130", "1"}},
        FetchCase{"EmptyMiddleFieldKept", {"130||x"}, "130||x", {"130", "", "x"}},
        FetchCase{"ChineseConvertedToGbk",
                  {"130|1|说明"},
                  "130|1|" + Utf8ToGbk("说明"),
                  {"130", "1", Utf8ToGbk("说明")}},
        FetchCase{"NoSeparatorIsNoRecord", {"130"}, "", Untouched},
        FetchCase{"NoMarkers", {std::nullopt}, "", Untouched},
        FetchCase{"AnyStatusCounts", {"130|1", std::nullopt, 0, 404}, "130|1", {"130", "1"}},
        FetchCase{"InvalidUtf8EmptiesThePage",
                  {std::nullopt, "<p>开始喽130|1\xFF结束喽</p>"},
                  "",
                  Untouched},
        FetchCase{"InvalidUtf8OutsideTheMarkersToo",
                  {std::nullopt, "\xC3<p>开始喽130|1结束喽</p>"},
                  "",
                  Untouched},
        FetchCase{"CharacterWithoutGbkFormEmptiesThePage",
                  {std::nullopt, "<p>😀</p><p>开始喽130|1结束喽</p>"},
                  "",
                  Untouched},
        FetchCase{"ZeroByteEndsThePage", {std::nullopt, withZero()}, "", Untouched},
        FetchCase{"TenMegabytesBeforeTheRecord",
                  {"131|1|a|b|c|d|e|0|m", std::nullopt, 10 * 1024 * 1024},
                  "131|1|a|b|c|d|e|0|m",
                  {"131", "1", "a", "b", "c", "d", "e", "0", "m"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoticePages, SecondPageIsGbkWithoutConversion)
{
    // The record is already GBK, so the second page mode must return it byte for byte.
    const Text record = "130|1|" + Utf8ToGbk("公告");
    standIn.setScenario(noticeScenario({}, {record}));
    TextArray fields;
    EXPECT_EQ(reader.NoticeReaderFetch(settings.NoticeUrl2, fields, NoticeAsGbk), record);
    EXPECT_EQ(fields, (TextArray{"130", "1", Utf8ToGbk("公告")}));
}

TEST_F(NoticePages, GarbageBetweenTheMarkersDoesNoHarm)
{
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        // The formula is (i*7919+13)%255+1, so every byte falls in 1..255; for i = 0 it gives 14.
        // A zero byte would end the page early, as the ZeroByteEndsThePage case shows.
        const int byte = (i * 7919 + 13) % 255 + 1; // never zero
        garbage.push_back(static_cast<char>(byte));
    }
    const std::string body = "<p>" + StartMarker + garbage + "|" + EndMarker + "</p>";
    standIn.setScenario(noticeScenario({}, {std::nullopt, body}));
    TextArray fields;
    const Text record = reader.NoticeReaderFetch(settings.NoticeUrl2, fields, NoticeAsGbk);
    EXPECT_FALSE(record.empty());
    // Whatever lead bytes the garbage holds, the '|' just before the end marker must stay the
    // record's last byte.
    EXPECT_EQ(record.back(), '|');
    EXPECT_FALSE(fields.empty());
}

TEST_F(NoticePages, PageThatCannotBeReachedGivesNothing)
{
    const int port = standIn.port();
    standIn.stop();
    TextArray fields = Untouched;
    EXPECT_EQ(
        reader.NoticeReaderFetch(testing::noticeUrl1("http://127.0.0.1:" + std::to_string(port)),
                                 fields, NoticeFromUtf8),
        "");
    EXPECT_EQ(fields, Untouched);
}

TEST_F(NoticePages, WrongKeysFindNoPage)
{
    standIn.setScenario(noticeScenario({"130|1"}, {"130|1"}));
    TextArray fields;
    EXPECT_EQ(reader.NoticeReaderFetch(standIn.url("/w2/blogDetail.do?hostID=1"), fields, 1), "");
    EXPECT_EQ(
        reader.NoticeReaderFetch(standIn.url("/home.php?mod=space&uid=1&do=x&id=2"), fields, 0),
        "");
    EXPECT_TRUE(fields.empty());
}

// ---- the order of the two pages ----

TEST_F(NoticePages, FirstPageWithRecordIsEnough)
{
    standIn.setScenario(noticeScenario({"130|1|x"}, {"999|0"}));
    TextArray fields;
    // The first page has a record, so the second page is never requested; pathsAsked shows a
    // single path.
    EXPECT_EQ(ReadNotice(reader, settings, fields), "130|1|x");
    EXPECT_EQ(fields, (TextArray{"130", "1", "x"}));
    EXPECT_EQ(pathsAsked(), std::vector<std::string>{"/w2/blogDetail.do"});
}

struct OrderCase
{
    const char *name;
    NoticePage page1;
};

void PrintTo(const OrderCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoticeOrder : public NoticePages, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(NoticeOrder, SecondPageWhenTheFirstHasNoRecord)
{
    // Each case spoils the first page in its own way: no markers, an end marker only, no
    // separator, invalid UTF-8, or a 500 response. Each must make ReadNotice go on to the second
    // page.
    standIn.setScenario(noticeScenario(GetParam().page1, {"131|1|b"}));
    TextArray fields;
    EXPECT_EQ(ReadNotice(reader, settings, fields), "131|1|b");
    EXPECT_EQ(fields, (TextArray{"131", "1", "b"}));
    EXPECT_EQ(pathsAsked(), (std::vector<std::string>{"/w2/blogDetail.do", "/home.php"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeOrder,
    ::testing::Values(OrderCase{"NoMarkers", {std::nullopt}},
                      OrderCase{"EndMarkerOnly", {std::nullopt, "<p>130|1|a结束喽</p>"}},
                      OrderCase{"RecordWithoutSeparator", {"130"}},
                      OrderCase{"InvalidUtf8", {std::nullopt, "开始喽130|1|\xFE结束喽"}},
                      OrderCase{"ServerError", {std::nullopt, "", 0, 500}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NoticePages, NeitherPageLeavesTheFieldsAlone)
{
    // Neither "1" nor "2" contains a separator, so neither page yields a record and the sentinel
    // fields come back as they were.
    standIn.setScenario(noticeScenario({"1"}, {"2"}));
    TextArray fields = Untouched;
    EXPECT_EQ(ReadNotice(reader, settings, fields), "");
    EXPECT_EQ(fields, Untouched);
}

} // namespace
} // namespace tess
