#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <string>

namespace tess::codepage {
namespace {

struct Sample
{
    const char *name;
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

// 中文 in each code page; 體 (traditional) in Big5. The user-defined areas of GBK map to
// the private-use area as code page 936 maps them, in byte order, and back.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageRoundTrip,
    ::testing::Values(Sample{"GbkChinese", Gbk, "a\xD6\xD0\xCE\xC4z", u"a\u4E2D\u6587z"},
                      Sample{"AnsiIsGbk", Ansi, "\xD6\xD0", u"\u4E2D"},
                      Sample{"Utf8Chinese", Utf8, "a\xE4\xB8\xAD\xE6\x96\x87z", u"a\u4E2D\u6587z"},
                      Sample{"Utf8Emoji", Utf8, "\xF0\x9F\x98\x80", u"\U0001F600"},
                      Sample{"Big5Chinese", Big5, "\xC5\xE9\xA4\xA4", u"\u9AD4\u4E2D"},
                      Sample{"GbkEmpty", Gbk, "", u""},
                      Sample{"Utf8Ascii", Utf8, "plain ASCII", u"plain ASCII"},
                      Sample{"GbkEuroSign", Gbk, "\x80", u"\u20AC"},
                      Sample{"GbkUserAreaAAA1", Gbk, "\xAA\xA1", u"\uE000"},
                      Sample{"GbkUserAreaAFFE", Gbk, "\xAF\xFE", u"\uE233"},
                      Sample{"GbkUserAreaF8A1", Gbk, "\xF8\xA1", u"\uE234"},
                      Sample{"GbkUserAreaFEFE", Gbk, "\xFE\xFE", u"\uE4C5"},
                      Sample{"GbkUserAreaA140", Gbk, "\xA1\x40", u"\uE4C6"},
                      Sample{"GbkUserAreaA17E", Gbk, "\xA1\x7E", u"\uE504"},
                      Sample{"GbkUserAreaA180", Gbk, "\xA1\x80", u"\uE505"},
                      Sample{"GbkUserAreaA7A0", Gbk, "\xA7\xA0", u"\uE765"},
                      // A pair of the user-defined area does not garble the text behind it.
                      Sample{"GbkUserAreaBeforeText", Gbk,
                             "\xAA\xA1\xC3\xC0\xC0\xF6\xCB\xB5\xD4\xD3\xD6\xBE",
                             u"\uE000\u7F8E\u4E3D\u8BF4\u6742\u5FD7"}),
    [](const auto &info) { return std::string(info.param.name); });

// Decoding only: what cannot come back the same way.
struct DecodeCase
{
    const char *name;
    int codePage;
    std::string bytes;
    std::u16string units;
};

class CodePageDecode : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(CodePageDecode, ReadsEachCharacterAsOneUnit)
{
    const DecodeCase &c = GetParam();
    EXPECT_EQ(toUtf16(c.bytes, c.codePage), c.units);
}

// A pair that the code page does not map is one "?" and the text behind it follows; a
// byte that begins no pair is one "?" on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageDecode,
    ::testing::Values(DecodeCase{"GbkUnmappedA2E3", Gbk, "\xA2\xE3\xD6\xD0", u"?\u4E2D"},
                      DecodeCase{"GbkUnmappedA8BF", Gbk,
                                 "\xA8\xBF"
                                 "ab",
                                 u"?ab"},
                      DecodeCase{"GbkUnmappedFE50", Gbk, "\xFE\x50\xD6\xD0", u"?\u4E2D"},
                      DecodeCase{"GbkByteFF", Gbk, "\xFF\xD6\xD0", u"?\u4E2D"},
                      DecodeCase{"GbkLeadBeforeSpace", Gbk, "\x81\x20z", u"? z"},
                      DecodeCase{"GbkLeadBeforeDelete", Gbk, "\x81\x7F", u"?\x7F"},
                      DecodeCase{"GbkLeadBeforeFF", Gbk, "\x81\xFF\xD6\xD0", u"??\u4E2D"},
                      DecodeCase{"GbkLeadAtEnd", Gbk, "ab\xD6", u"ab?"},
                      DecodeCase{"GbkTrailByte80", Gbk, "\x81\x80", u"\u4E90"},
                      DecodeCase{"Big5UnmappedA3C0", Big5, "\xA3\xC0\xA4\xA4", u"?\u4E2D"},
                      DecodeCase{"Big5Unmapped8140", Big5, "\x81\x40\xA4\xA4", u"?\u4E2D"},
                      DecodeCase{"Big5LeadBeforeInvalidTrail", Big5, "\xA4\x7F\xA4\xA4",
                                 u"?\x7F\u4E2D"},
                      DecodeCase{"Big5ByteFF", Big5,
                                 "\xFF"
                                 "a",
                                 u"?a"},
                      DecodeCase{"Big5LeadAtEnd", Big5, "a\xA4", u"a?"},
                      DecodeCase{"Utf8LoneContinuation", Utf8, "a\x80z", u"a\uFFFDz"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every lead byte with every trail byte is one character, and a text behind it decodes
// the same whatever the pair: the fault that garbled the text behind an unmapped pair.
// A pair that maps to a character comes back from that character.
TEST(CodePageTest, EveryPairIsOneCharacterAndRoundTrips)
{
    struct Page
    {
        int codePage;
        int upperTrailFirst;
    };
    for (const Page page : {Page{Gbk, 0x80}, Page{Big5, 0xA1}}) {
        int mapped = 0;
        int privateUse = 0;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail > 0x7E && trail < page.upperTrailFirst) {
                    continue;
                }
                const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
                const std::u16string units = toUtf16(pair + "A\xD6\xD0", page.codePage);
                const std::u16string tail = toUtf16("A\xD6\xD0", page.codePage);
                ASSERT_EQ(units.size(), 1 + tail.size())
                    << page.codePage << ' ' << lead << ' ' << trail;
                ASSERT_EQ(units.substr(1), tail) << page.codePage << ' ' << lead << ' ' << trail;
                ASSERT_EQ(characterLength(pair, 0, page.codePage), 2u);
                if (units[0] == u'?') {
                    continue;
                }
                ++mapped;
                privateUse += units[0] >= 0xE000 && units[0] <= 0xF8FF;
                // Big5 holds a few characters twice (A2 CC and A4 51); those come back
                // as one of their pairs.
                const std::string back = fromUtf16(units.substr(0, 1), page.codePage);
                if (page.codePage == Gbk) {
                    ASSERT_EQ(back, pair) << lead << ' ' << trail;
                } else {
                    ASSERT_EQ(toUtf16(back, page.codePage), units.substr(0, 1))
                        << lead << ' ' << trail;
                }
            }
        }
        if (page.codePage == Gbk) {
            // 21,791 pairs of the GBK table and the 1,894 of its user-defined areas.
            EXPECT_EQ(mapped, 21791 + 1894);
            EXPECT_EQ(privateUse, 1894);
        } else {
            // Of the 19,782 Big5 pairs, 5,871 are unmapped.
            EXPECT_EQ(mapped, 19782 - 5871);
        }
    }
}

TEST(CodePageTest, KnowsOnlyItsFourCodePages)
{
    for (const int known : {Ansi, Gbk, Big5, Utf8}) {
        EXPECT_TRUE(isKnown(known)) << known;
    }
    for (const int unknown : {1, 437, 1252, -1}) {
        EXPECT_FALSE(isKnown(unknown)) << unknown;
        EXPECT_EQ(toUtf16("abc", unknown), u"");
        EXPECT_EQ(fromUtf16(u"abc", unknown), "");
        EXPECT_EQ(convert("abc", unknown, Utf8), "");
        EXPECT_EQ(convert("abc", Utf8, unknown), "");
    }
}

TEST(CodePageTest, TruncatedUtf8IsReplacedAndTheRestFollows)
{
    EXPECT_EQ(toUtf16("a\xE4\xB8", Utf8).substr(0, 2), u"a\uFFFD");
    EXPECT_EQ(toUtf16("a\xE4\xB8"
                      "b",
                      Utf8)
                  .back(),
              u'b');
}

TEST(CodePageTest, CharactersTheTargetCannotHoldBecomeQuestionMarks)
{
    // Emoji (a surrogate pair) counts as one character; a lone surrogate too.
    EXPECT_EQ(fromUtf16(u"a\U0001F600b", Gbk), "a?b");
    EXPECT_EQ(fromUtf16(std::u16string(u"a") + char16_t(0xD800) + u"b", Gbk), "a?b");
    EXPECT_EQ(fromUtf16(std::u16string(u"a") + char16_t(0xDC00), Gbk), "a?");
    EXPECT_EQ(fromUtf16(std::u16string(u"a") + char16_t(0xDC00), Utf8), "a?");
    // Hangul is in neither GBK nor Big5.
    EXPECT_EQ(fromUtf16(u"\uD55C\u4E2D", Gbk), "?\xD6\xD0");
    EXPECT_EQ(fromUtf16(u"x\uD55C", Big5), "x?");
    // Private-use characters outside the user-defined areas have no GBK pair, and Big5
    // maps none of them.
    EXPECT_EQ(fromUtf16(u"\uE766\uF8FF", Gbk), "??");
    EXPECT_EQ(fromUtf16(u"\uE000", Big5), "?");
}

TEST(CodePageTest, ZeroUnitsAndBytesAreKept)
{
    EXPECT_EQ(toUtf16(std::string("a\0b", 3), Gbk), std::u16string(u"a\0b", 3));
    EXPECT_EQ(fromUtf16(std::u16string(u"a\0b", 3), Gbk), std::string("a\0b", 3));
}

TEST(CodePageTest, CharacterLengthFollowsTheDecoder)
{
    const std::string text = "a\xD6\xD0\x81\x20\xFF\x80\xAA\xA1\xD6";
    const std::size_t expected[] = {1, 2, 0, 1, 1, 1, 1, 2, 0, 1};
    for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
        if (expected[pos] != 0) {
            EXPECT_EQ(characterLength(text, pos, Gbk), expected[pos]) << pos;
        }
    }
    EXPECT_EQ(characterLength(text, text.size(), Gbk), 0u);
    // Big5 takes no trail byte between 0x7F and 0xA0.
    EXPECT_EQ(characterLength("\xA4\x80", 0, Big5), 1u);
    EXPECT_EQ(characterLength("\xA4\x80", 0, Gbk), 2u);
    EXPECT_EQ(characterLength("\xE4\xB8\xAD", 0, Utf8), 1u);
}

TEST(CodePageTest, LeadBytesAreThoseThatBeginAPair)
{
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const bool lead = byte >= 0x81 && byte <= 0xFE;
        const auto b = static_cast<unsigned char>(byte);
        EXPECT_EQ(isLeadByte(b, Gbk), lead) << byte;
        EXPECT_EQ(isLeadByte(b, Big5), lead) << byte;
        EXPECT_FALSE(isLeadByte(b, Utf8)) << byte;
        // The same rule the decoder walks by.
        EXPECT_EQ(characterLength(std::string{static_cast<char>(b), '\xA1'}, 0, Gbk),
                  lead ? 2u : 1u)
            << byte;
    }
}

TEST(CodePageTest, EncodesOneCharacter)
{
    EXPECT_EQ(encodeCharacter(U'\u4E2D', Gbk), "\xD6\xD0");
    EXPECT_EQ(encodeCharacter(U'\u4E2D', Big5), "\xA4\xA4");
    EXPECT_EQ(encodeCharacter(U'A', Gbk), "A");
    EXPECT_EQ(encodeCharacter(U'\u20AC', Gbk), "\x80");
    EXPECT_EQ(encodeCharacter(U'\uE000', Gbk), "\xAA\xA1");
    EXPECT_EQ(encodeCharacter(U'\uD55C', Gbk), "");
    EXPECT_EQ(encodeCharacter(U'\U00020087', Gbk), "");
    EXPECT_EQ(encodeCharacter(U'\u4E2D', Utf8), "");
}

TEST(CodePageTest, LongInputGrowsTheOutput)
{
    // Each GBK character becomes three UTF-8 bytes: more than the first guess of size,
    // and more than one chunk of the way through UTF-16.
    std::string gbk;
    for (int i = 0; i < 20000; ++i) {
        gbk += "\xD6\xD0\xAA\xA1";
    }
    const std::string utf8 = convert(gbk, Gbk, Utf8);
    EXPECT_EQ(utf8.size(), 120000u);
    EXPECT_EQ(utf8.substr(0, 6), "\xE4\xB8\xAD\xEE\x80\x80");
    EXPECT_EQ(convert(utf8, Utf8, Gbk), gbk);
    EXPECT_EQ(convert(gbk, Gbk, Gbk), gbk);
}

} // namespace
} // namespace tess::codepage
