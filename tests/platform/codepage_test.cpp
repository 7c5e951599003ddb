#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace tess::codepage {
namespace {

struct Sample
{
    int codePage;
    std::string bytes;
    std::u16string units;
};

class CodePageRoundTrip : public ::testing::TestWithParam<Sample>
{
};

TEST_P(CodePageRoundTrip, ConvertsBothWays)
{
    const Sample &s = GetParam();
    EXPECT_EQ(toUtf16(s.bytes, s.codePage), s.units);
    EXPECT_EQ(fromUtf16(s.units, s.codePage), s.bytes);
}

// 中文 in each code page; 體 (traditional) in Big5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageRoundTrip,
    ::testing::Values(Sample{Gbk, "a\xD6\xD0\xCE\xC4z", u"a\u4E2D\u6587z"},
                      Sample{Ansi, "\xD6\xD0", u"\u4E2D"},
                      Sample{Utf8, "a\xE4\xB8\xAD\xE6\x96\x87z", u"a\u4E2D\u6587z"},
                      Sample{Utf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
                      Sample{Big5, "\xC5\xE9\xA4\xA4", u"\u9AD4\u4E2D"}, Sample{Gbk, "", u""},
                      Sample{Utf8, "plain ASCII", u"plain ASCII"}));

TEST(CodePageTest, KnowsOnlyItsFourCodePages)
{
    for (const int known : {Ansi, Gbk, Big5, Utf8}) {
        EXPECT_TRUE(isKnown(known)) << known;
    }
    for (const int unknown : {1, 437, 1252, -1}) {
        EXPECT_FALSE(isKnown(unknown)) << unknown;
        EXPECT_TRUE(toUtf16("abc", unknown).empty());
        EXPECT_TRUE(fromUtf16(u"abc", unknown).empty());
    }
}

TEST(CodePageTest, InvalidInputIsReplacedAndTheRestFollows)
{
    // A lone continuation byte and a truncated sequence in UTF-8.
    EXPECT_EQ(toUtf16("a\x80z", Utf8), u"a\uFFFDz");
    EXPECT_EQ(toUtf16("a\xE4\xB8", Utf8).substr(0, 2), u"a\uFFFD");
    // A GBK lead byte with a trail byte GBK does not allow, and one at the end.
    const std::u16string badTrail = toUtf16("\x81\x20z", Gbk);
    EXPECT_EQ(badTrail.front(), u'?');
    EXPECT_EQ(badTrail.back(), u'z');
    EXPECT_EQ(toUtf16("ab\xD6", Gbk), u"ab?");
}

TEST(CodePageTest, CharactersTheTargetCannotHoldBecomeQuestionMarks)
{
    // Emoji (a surrogate pair) counts as one character; a lone surrogate too.
    EXPECT_EQ(fromUtf16(u"a\U0001F600b", Gbk), "a?b");
    EXPECT_EQ(fromUtf16(std::u16string(u"a") + char16_t(0xD800) + u"b", Gbk), "a?b");
    EXPECT_EQ(fromUtf16(std::u16string(u"a") + char16_t(0xDC00), Utf8), "a?");
    // Hangul is in neither GBK nor Big5.
    EXPECT_EQ(fromUtf16(u"\uD55C\u4E2D", Gbk), "?\xD6\xD0");
    EXPECT_EQ(fromUtf16(u"x\uD55C", Big5), "x?");
}

TEST(CodePageTest, LongInputGrowsTheOutput)
{
    // Each GBK character becomes three UTF-8 bytes: more than the first guess of size.
    std::string gbk;
    for (int i = 0; i < 5000; ++i) {
        gbk += "\xD6\xD0";
    }
    const std::string utf8 = convert(gbk, Gbk, Utf8);
    EXPECT_EQ(utf8.size(), 15000u);
    EXPECT_EQ(utf8.substr(0, 3), "\xE4\xB8\xAD");
    EXPECT_EQ(convert(utf8, Utf8, Gbk), gbk);
}

} // namespace
} // namespace tess::codepage
