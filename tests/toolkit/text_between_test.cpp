/*
 * Checks TextBetween and TextBefore, which cut text around markers, through table-driven gtest
 * cases. Each BetweenCase row passes text, a left and right marker, a start position counted from
 * 1 and a case flag to TextBetween, and expects the slice between the first left marker found at
 * or after start and the next right marker after it. BeforeCase rows do the same for TextBefore,
 * which keeps everything from the first byte up to the marker. Rows cover starts below 1 and past
 * the end, case matching, missing or empty markers, and two-byte characters whose second byte
 * looks like a marker. Three plain tests check that TextBetween rewrites QuotePlaceholder inside
 * its marker arguments and writes the result back.
 */
#include "toolkit/text_between.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct BetweenCase
{
    const char *name;
    Text text;
    Text left;
    Text right;
    int start;
    // True demands exact case; false matches letters in either case.
    bool caseSensitive;
    Text result;
};

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase>
{
};

TEST_P(TextBetweenTest, CutsBetweenMarkers)
{
    const BetweenCase &c = GetParam();
    // TextBetween takes the markers by reference and may rewrite them, so the test hands it copies
    // instead of the const row.
    Text left = c.left;
    Text right = c.right;
    EXPECT_EQ(TextBetween(c.text, left, right, c.start, c.caseSensitive), c.result);
}

// The last argument names each instance after its row, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(
        BetweenCase{"TagPair", "abc<x>def</x>", "<x>", "</x>", 1, false, "def"},
        BetweenCase{"EmptyBetween", "abc<x></x>", "<x>", "</x>", 1, false, ""},
        BetweenCase{"RightBeforeLeft", "a]b[c", "[", "]", 1, false, ""},
        BetweenCase{"FirstPair", "[1][2]", "[", "]", 1, false, "1"},
        BetweenCase{"FromTwo", "[1][2]", "[", "]", 2, false, "2"},
        BetweenCase{"StartZero", "[1][2]", "[", "]", 0, false, "1"},
        BetweenCase{"StartNegative", "[1][2]", "[", "]", -3, false, "1"},
        BetweenCase{"StartBeyondEnd", "[1][2]", "[", "]", 7, false, ""},
        BetweenCase{"IgnoresCase", "<A HREF=x>", "<a href=", ">", 1, false, "x"},
        BetweenCase{"CaseSensitiveMiss", "<A HREF=x>", "<a href=", ">", 1, true, ""},
        BetweenCase{"CaseSensitiveHit", "<a href=x>", "<a href=", ">", 1, true, "x"},
        BetweenCase{"RightMarkerIgnoresCase", "id=7;END", "id=", "end", 1, false, "7;"},
        BetweenCase{"EmptyText", "", "[", "]", 1, false, ""},
        BetweenCase{"NoRightMarker", "[never closed", "[", "]", 1, false, ""},
        // The left marker at the very end leaves nothing to search.
        BetweenCase{"LeftMarkerAtEnd", "abc[", "[", "]", 1, false, ""},
        // Two-byte characters: 81 5B holds "[" as its second half.
        BetweenCase{"BracketInsideCharacter", "\x81[x]\xD6\xD0[y]", "[", "]", 1, false, "y"},
        // The euro sign is the single GBK byte 0x80: the right marker behind it is found.
        BetweenCase{"TitleEndingInTheEuroSign", "<title>Boots 99\x80</title>", "<title>",
                    "</title>", 1, false, "Boots 99\x80"},
        BetweenCase{"TitleEndingInFF", "<b>x\xFF</b>", "<b>", "</b>", 1, false, "x\xFF"},
        BetweenCase{"ChineseBetween", "<t>\xD6\xD0\xCE\xC4</t>", "<t>", "</t>", 1, false,
                    "\xD6\xD0\xCE\xC4"},
        // An empty right marker is found at once; an empty left one at position 1.
        BetweenCase{"EmptyRightMarker", "abc", "a", "", 1, false, ""},
        BetweenCase{"EmptyLeftMarker", "abc]", "", "]", 1, false, "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextBetweenTest, QuotePlaceholderIsReplacedAndWrittenBack)
{
    const Text text = "x id=\"7\" y";
    Text left = "id=" + Text(QuotePlaceholder);
    Text right(QuotePlaceholder);
    // With start and case left out, the first match from the beginning is cut.
    EXPECT_EQ(TextBetween(text, left, right), "7");
    EXPECT_EQ(left, "id=\"");
    EXPECT_EQ(right, "\"");
}

TEST(TextBetweenTest, MarkersWithoutPlaceholderStayUntouched)
{
    Text left = "<b>";
    Text right = "</B>";
    // The defaults match case-insensitively: "<b>" finds "<B>" and "</B>" finds "</b>".
    EXPECT_EQ(TextBetween("<B>bold</b>", left, right), "bold");
    EXPECT_EQ(left, "<b>");
    EXPECT_EQ(right, "</B>");
}

TEST(TextBetweenTest, EveryPlaceholderInAMarkerIsReplaced)
{
    Text left = Text(QuotePlaceholder) + "a" + Text(QuotePlaceholder) + ":";
    Text right = ",";
    // Both placeholders become quotes, so the left marker is "a": and the cut runs up to the first
    // comma, giving 5.
    EXPECT_EQ(TextBetween("{\"a\":5,\"b\":6}", left, right), "5");
    EXPECT_EQ(left, "\"a\":");
}

struct BeforeCase
{
    const char *name;
    Text text;
    Text marker;
    int start;
    // The opposite sense of BetweenCase's flag: true here ignores case.
    bool ignoreCase;
    Text result;
};

class TextBeforeTest : public ::testing::TestWithParam<BeforeCase>
{
};

TEST_P(TextBeforeTest, CutsFromTheFirstByteToTheMarker)
{
    const BeforeCase &c = GetParam();
    // "FromThree" shows start only sets where the marker search begins; the result still runs from
    // the first byte, so "a;b;c" from 3 finds the ';' at 4 and returns "a;b".
    EXPECT_EQ(TextBefore(c.text, c.marker, c.start, c.ignoreCase), c.result);
}

// Start 6 is past the five-byte "a;b;c", so nothing is found; starts of 0 or -1 behave like 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBeforeTest,
    ::testing::Values(BeforeCase{"CookiePair", "name=value; path=/", ";", 1, false, "name=value"},
                      BeforeCase{"FromThree", "a;b;c", ";", 3, false, "a;b"},
                      BeforeCase{"StartZero", "a;b;c", ";", 0, false, "a"},
                      BeforeCase{"StartNegative", "a;b;c", ";", -1, false, "a"},
                      BeforeCase{"StartBeyondEnd", "a;b;c", ";", 6, false, ""},
                      BeforeCase{"CaseSensitiveMiss", "aKey=1", "key", 1, false, ""},
                      BeforeCase{"IgnoresCase", "aKey=1", "key", 1, true, "a"},
                      BeforeCase{"NoMarker", "no marker", ";", 1, false, ""},
                      BeforeCase{"MarkerFirst", ";first", ";", 1, false, ""},
                      BeforeCase{"EmptyText", "", ";", 1, false, ""},
                      // 81 41: the "A" inside the character is not the marker.
                      BeforeCase{"LetterInsideCharacter", "\x81\x41\x41", "A", 1, false,
                                 "\x81\x41"},
                      BeforeCase{"OnlyInsideCharacter", "\x81\x41", "A", 1, false, ""},
                      // "#引号" means nothing special here.
                      BeforeCase{"QuotePlaceholderIsPlain", "a\"b#\xD2\xFD\xBA\xC5",
                                 "#\xD2\xFD\xBA\xC5", 1, false, "a\"b"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tess
