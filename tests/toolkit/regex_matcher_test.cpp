// The matcher over the regular-expression object, the extract-all cut that the magazine
// collection runs on every page answer, and the escaping and multi-replace helpers.
#include "platform/codepage.h"
#include "toolkit/regex_matcher.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tess {
namespace {

Text gbk(std::string_view utf8)
{
    return codepage::convert(utf8, codepage::Utf8, codepage::Gbk);
}

TextArray gbkAll(const std::vector<std::string> &utf8)
{
    TextArray out;
    for (const auto &item : utf8) {
        out.push_back(gbk(item));
    }
    return out;
}

// ---- ExtractAllBetween ----------------------------------------------------------------

struct ExtractCase
{
    const char *name;
    const char *text;
    const char *left;
    const char *right;
    std::vector<std::string> expected;
};

class ExtractTable : public ::testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractTable, ListsEveryCaptureInTextOrder)
{
    const ExtractCase &c = GetParam();
    TextArray results{"stale"};
    const int count = ExtractAllBetween(gbk(c.text), gbk(c.left), gbk(c.right), results);
    EXPECT_EQ(results, gbkAll(c.expected));
    EXPECT_EQ(count, static_cast<int>(results.size()));
}

INSTANTIATE_TEST_SUITE_P(
    RegexMatcher, ExtractTable,
    ::testing::Values(
        ExtractCase{"TwoMatches", "<1>x<2>", "<", ">", {"1", "2"}},
        ExtractCase{"SecondLeftBelongsToCapture", "<a<b>", "<", ">", {"a<b"}},
        ExtractCase{"LettersMatchEitherCase", "ID=5;", "id=", ";", {"5"}},
        ExtractCase{"EmptyCapture", "<>", "<", ">", {""}},
        ExtractCase{"NoRightMarker", "<1", "<", ">", {}},
        ExtractCase{"EmptyText", "", "<", ">", {}},
        // A left marker whose right marker lies beyond a line feed starts no match.
        ExtractCase{"LineFeedEndsCapture", "<1\n2>x<3>", "<", ">", {"3"}},
        ExtractCase{"LineFeedBeforeAll", "<a\n<b>", "<", ">", {"b"}},
        // A carriage return alone does not end a capture.
        ExtractCase{"CarriageReturnInCapture", "<1\r2>", "<", ">", {"1\r2"}},
        ExtractCase{"CrLfEndsCapture", "<1\r\n2>", "<", ">", {}},
        // Two-byte characters in the markers and the captures.
        ExtractCase{"ChineseMarkers",
                    "开始喽甲|乙结束喽 开始喽丙结束喽",
                    "开始喽",
                    "结束喽",
                    {"甲|乙", "丙"}},
        ExtractCase{
            "ChineseCapture", "\"id\":\"中文\",\"id\":\"x\"", "\"id\":\"", "\"", {"中文", "x"}},
        // Metacharacters in the markers: the escaped ones are literal...
        ExtractCase{"BracketsAndParens", "[(a)]x[(b)]", "[(", ")]", {"a", "b"}},
        ExtractCase{"QuantifierCharacters", "?*+{1}+*?", "?*+{", "}+*?", {"1"}},
        ExtractCase{"ClosingBrace", "{\"a\":1}{\"a\":2}", "\"a\":", "}", {"1", "2"}},
        // ...the others keep their meaning.
        ExtractCase{"DotMatchesAnyCharacter", "abc1d", "a.c", "d", {"1"}},
        ExtractCase{"DotMatchesChinese", "a中c1d", "a.c", "d", {"1"}},
        ExtractCase{"ShareIds",
                    "share_id=\"11\" x share_id=\"22\"\nshare_id=\"33\"",
                    "share_id=\"",
                    "\"",
                    {"11", "22", "33"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RegexMatcher, ExtractAllBetweenOfARejectedPatternGivesNothing)
{
    // A left marker ending in a backslash escapes the group's parenthesis.
    TextArray results{"stale"};
    EXPECT_EQ(ExtractAllBetween("a\\b", "a\\", "b", results), 0);
    EXPECT_TRUE(results.empty());
}

// A two-byte character whose second byte is "[" (GBK 81 5B) is one character: it is
// neither escaped nor half matched.
TEST(RegexMatcher, ExtractAllBetweenKeepsTwoByteCharactersWhole)
{
    const Text left = "\x81\x5B<";
    const Text text = "x" + left + "1>\x81\x7B<2>" + left + "3>";
    TextArray results;
    EXPECT_EQ(ExtractAllBetween(text, left, ">", results), 2);
    EXPECT_EQ(results, (TextArray{"1", "3"}));
}

// A pair GBK leaves to its user-defined area (AA A1), one it does not map (A8 BF), a
// byte that is no character (FF) and a lead byte before a space are each one character:
// the markers behind them are still found, and a capture holding a user-defined pair
// comes back byte for byte.
TEST(RegexMatcher, ExtractAllBetweenFindsMarkersBehindOddBytes)
{
    TextArray results;
    const Text text = "\xAA\xA1<1>\xA8\xBF<2>\xFF<3>\x81 <4><\xAA\xA1\xD6\xD0>";
    EXPECT_EQ(ExtractAllBetween(text, "<", ">", results), 5);
    EXPECT_EQ(results, (TextArray{"1", "2", "3", "4", "\xAA\xA1\xD6\xD0"}));
}

TEST(RegexMatcher, ExtractAllBetweenDecoratesEachCapture)
{
    struct Case
    {
        int maxLength;
        bool addLeft;
        bool addRight;
        TextArray expected;
    };
    const Text text = gbk("<abc><abcd><中文>");
    const Case cases[] = {
        {0, false, false, {"(abc)", "(abcd)", gbk("(中文)")}},
        {3, false, false, {"(abc)"}},
        {4, false, false, {"(abc)", "(abcd)", gbk("(中文)")}},
        {3, true, true, {"<(abc)>"}},
        {0, true, false, {"<(abc)", "<(abcd)", gbk("<(中文)")}},
        {0, false, true, {"(abc)>", "(abcd)>", gbk("(中文)>")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxLength << c.addLeft << c.addRight);
        TextArray results;
        const int count = ExtractAllBetween(text, "<", ">", results, c.maxLength, "(", ")",
                                            c.addLeft, c.addRight);
        EXPECT_EQ(results, c.expected);
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    }
}

TEST(RegexMatcher, ExtractAllBetweenAddsTheMarkersUnescaped)
{
    TextArray results;
    ExtractAllBetween("[(1)]", "[(", ")]", results, 0, "", "", true, true);
    EXPECT_EQ(results, TextArray{"[(1)]"});
}

// ---- EscapeRegex and ReplaceMany -----------------------------------------------------

TEST(RegexMatcher, EscapeRegexEscapesTheNineCharactersOnce)
{
    const std::pair<Text, Text> cases[] = {
        {"?*+[](){}", "\\?\\*\\+\\[\\]\\(\\)\\{\\}"},
        {"a.b^c$d|e\\f", "a.b^c$d|e\\f"},
        {"\\(", "\\\\("},
        {"", ""},
        // Two-byte characters whose second byte is "[" or "{" are left alone.
        {"\x81\x5B", "\x81\x5B"},
        {"[\x81\x7B]", "\\[\x81\x7B\\]"},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(EscapeRegex(in), out) << in;
    }
}

TEST(RegexMatcher, ReplaceManyAppliesThePairsInTurn)
{
    struct Case
    {
        const char *name;
        Text text;
        std::optional<int> maxCount;
        int start;
        bool caseSensitive;
        Text expected;
    };
    const Case cases[] = {
        {"ReplacementNotScannedAgain", "aba", std::nullopt, 1, false, "aabaa"},
        {"FromStart3", "aba", std::nullopt, 3, false, "abaa"},
        {"StartBelowOne", "aba", std::nullopt, -4, false, "aabaa"},
        {"StartBeyondEnd", "aba", std::nullopt, 4, false, "aba"},
        {"CountOne", "aba", 1, 1, false, "aaba"},
        {"CountZero", "aba", 0, 1, false, "aba"},
        {"IgnoreCase", "AbA", std::nullopt, 1, false, "aabaa"},
        {"CaseSensitive", "AbA", std::nullopt, 1, true, "AbA"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReplaceMany(c.text, c.maxCount, c.start, c.caseSensitive, "a", "aa"), c.expected)
            << c.name;
    }
}

TEST(RegexMatcher, ReplaceManyChainsPairsAndStepsOverTwoByteCharacters)
{
    // Pair 2 sees what pair 1 wrote; an absent pair changes nothing.
    EXPECT_EQ(ReplaceMany("ab", std::nullopt, 1, true, "a", "b", "b", "c"), "cc");
    EXPECT_EQ(ReplaceMany("abcde", std::nullopt, 1, true, "a", "1", "b", "2", "c", "3", "d", "4",
                          "e", "5"),
              "12345");
    // "[" as the second byte of a two-byte character is not an occurrence.
    EXPECT_EQ(ReplaceMany("\x81\x5B[", std::nullopt, 1, false, "[", "<"), "\x81\x5B<");
    // The maximum count holds for every pair on its own.
    EXPECT_EQ(ReplaceMany("aabb", 1, 1, true, "a", "x", "b", "y"), "xayb");
}

// ---- RegexMatcher ---------------------------------------------------------------------

TEST(RegexMatcher, NothingBeforeTheFirstExecute)
{
    const RegexMatcher matcher;
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 0);
    EXPECT_EQ(matcher.RegexMatcherSubMatchCount(), 0);
    EXPECT_EQ(matcher.RegexMatcherPattern(), "");
    EXPECT_EQ(matcher.RegexMatcherReplace("x"), "");
    int position = 7;
    EXPECT_EQ(matcher.RegexMatcherMatchText(1, &position), "");
    EXPECT_EQ(position, -2);
}

TEST(RegexMatcher, RejectedPatternLeavesNoMatches)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.RegexMatcherExecute("(a)", "a"));
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 1);
    EXPECT_FALSE(matcher.RegexMatcherExecute("(a", "a"));
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 0);
    EXPECT_EQ(matcher.RegexMatcherSubMatchCount(), 0);
    EXPECT_EQ(matcher.RegexMatcherMatchText(1), "");
    EXPECT_EQ(matcher.RegexMatcherPattern(), "(a");
    EXPECT_EQ(matcher.RegexMatcherReplace("x"), "");
}

TEST(RegexMatcher, MatchesAndGroupsCountFromOne)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.RegexMatcherExecute("(\\d)(x)?", gbk("1中2x")));
    ASSERT_EQ(matcher.RegexMatcherMatchCount(), 2);
    EXPECT_EQ(matcher.RegexMatcherSubMatchCount(), 2);
    EXPECT_EQ(matcher.RegexMatcherMatchText(1), "1");
    EXPECT_EQ(matcher.RegexMatcherMatchText(2), "2x");
    EXPECT_EQ(matcher.RegexMatcherSubMatchText(1, 1), "1");
    EXPECT_EQ(matcher.RegexMatcherSubMatchText(1, 2), "");
    EXPECT_EQ(matcher.RegexMatcherSubMatchText(2, 2), "x");
    for (const auto &[n, k] :
         {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-1, -1}, {INT_MIN, INT_MIN}}) {
        EXPECT_EQ(matcher.RegexMatcherSubMatchText(n, k), "") << n << "," << k;
    }
    EXPECT_EQ(matcher.RegexMatcherMatchText(0), "");
    EXPECT_EQ(matcher.RegexMatcherMatchText(3), "");
}

TEST(RegexMatcher, ExecuteDefaultsAndOptions)
{
    RegexMatcher matcher;
    // Defaults: letters without regard to case, multiline, global.
    matcher.RegexMatcherExecute("^a", "A\na");
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 2);
    matcher.RegexMatcherExecute("^a", "A\na", true);
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 1);
    matcher.RegexMatcherExecute("^a", "A\na", false, false);
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 1);
    matcher.RegexMatcherExecute("a", "A\na", false, true, false);
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 1);
    // A search without a match still gives a collection.
    EXPECT_TRUE(matcher.RegexMatcherExecute("z", "A\na"));
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 0);
}

// The position is the byte offset of the match or the group itself, also where two-byte
// characters stand before it and an equal text stands near it.
TEST(RegexMatcher, PositionsAreTheByteOffsetsOfTheMatches)
{
    struct Case
    {
        const char *name;
        const char *pattern;
        const char *subject;
        int n;
        int k; // 0: the whole match
        int expected;
    };
    const Case cases[] = {
        {"OneByteSubject", "b", "abcb", 2, 0, 3},
        {"AtStart", "a", "abc", 1, 0, 0},
        {"ChineseBefore", "ab", "中文ab", 1, 0, 4},
        {"SubMatch", "x(b)", "中xb", 1, 1, 3},
        {"SubMatchAfterChinese", "x.(b)", "中x文b", 1, 1, 5},
        {"EqualTextEarlier", "b(?=c)", "中中bxbc", 1, 0, 6},
        {"EqualGroupTextEarlier", "b(b)", "中bbb", 1, 1, 3},
        {"SecondMatch", "b", "中中Bxb", 2, 0, 6},
        {"UnsetGroup", "x(y)?", "中x", 1, 1, -2},
        {"NoSuchMatch", "x", "中x", 2, 0, -2},
        {"NoSuchGroup", "x", "中x", 1, 1, -2},
    };
    for (const Case &c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.RegexMatcherExecute(c.pattern, gbk(c.subject))) << c.name;
        int position = 99;
        if (c.k == 0) {
            matcher.RegexMatcherMatchText(c.n, &position);
        } else {
            matcher.RegexMatcherSubMatchText(c.n, c.k, &position);
        }
        EXPECT_EQ(position, c.expected) << c.name;
    }
}

// Positions stay right behind bytes that decode to one character each: a pair of the
// user-defined area, an unmapped pair, a byte that is no character, the euro sign, and a
// lead byte whose next byte is no trail byte.
TEST(RegexMatcher, PositionsStayRightBehindOddBytes)
{
    struct Case
    {
        const char *name;
        Text subject;
        int expected;
    };
    const Case cases[] = {
        {"UserDefinedPair",
         "\xAA\xA1"
         "ab",
         2},
        {"UnmappedPair",
         "\xA2\xE3"
         "ab",
         2},
        {"ByteFF",
         "\xFF"
         "ab",
         1},
        {"EuroSign",
         "\x80"
         "ab",
         1},
        {"LeadBeforeSpace", "\x81 ab", 2},
        {"AllOfThem",
         "\xAA\xA1\xA2\xE3\xFF\x80\x81 \xD6\xD0"
         "ab",
         10},
    };
    for (const Case &c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.RegexMatcherExecute("a(b)", c.subject)) << c.name;
        ASSERT_EQ(matcher.RegexMatcherMatchCount(), 1) << c.name;
        int position = 99;
        EXPECT_EQ(matcher.RegexMatcherMatchText(1, &position), "ab") << c.name;
        EXPECT_EQ(position, c.expected) << c.name;
        EXPECT_EQ(matcher.RegexMatcherSubMatchText(1, 1, &position), "b") << c.name;
        EXPECT_EQ(position, c.expected + 1) << c.name;
    }
}

TEST(RegexMatcher, ReplaceWorksOnTheKeptSubjectAndLeavesIt)
{
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.RegexMatcherExecute("(\\d+)", gbk("甲1乙22")));
    EXPECT_EQ(matcher.RegexMatcherReplace("<$1>"), gbk("甲<1>乙<22>"));
    EXPECT_EQ(matcher.RegexMatcherMatchText(2), "22");
    matcher.RegexMatcherExecute("(\\d+)", gbk("甲1乙22"), false, true, false);
    EXPECT_EQ(matcher.RegexMatcherReplace("<$1>"), gbk("甲<1>乙22"));
}

TEST(RegexMatcher, CopyKeepsTheMatchesOfItsTime)
{
    RegexMatcher original;
    original.RegexMatcherExecute("a(b)", "abab");
    const RegexMatcher copy(original);
    original.RegexMatcherExecute("x", "y");
    EXPECT_EQ(original.RegexMatcherMatchCount(), 0);
    EXPECT_EQ(copy.RegexMatcherMatchCount(), 2);
    EXPECT_EQ(copy.RegexMatcherSubMatchText(2, 1), "b");
    EXPECT_EQ(copy.RegexMatcherPattern(), "a(b)");
    EXPECT_EQ(copy.RegexMatcherReplace("$1"), "bb");
}

TEST(RegexMatcher, ReleaseDropsTheObjectAndTheSubject)
{
    RegexMatcher matcher;
    matcher.RegexMatcherExecute("a", "aa");
    matcher.RegexMatcherRelease();
    EXPECT_EQ(matcher.RegexMatcherPattern(), "");
    EXPECT_EQ(matcher.RegexMatcherReplace("b"), "");
    // The matches stay until the matcher goes, but the kept subject is empty: no match
    // has a position in it.
    EXPECT_EQ(matcher.RegexMatcherMatchCount(), 2);
    for (const int n : {1, 2}) {
        int position = 99;
        EXPECT_EQ(matcher.RegexMatcherMatchText(n, &position), "a");
        EXPECT_EQ(position, -2) << n;
    }
}

} // namespace
} // namespace tess
