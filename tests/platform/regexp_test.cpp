// The regular-expression object: per-character matching of GBK text, UTF-16 positions,
// the object's flags, syntax and replacement references, and rejected patterns.
#include "platform/codepage.h"
#include "platform/regexp.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tess::regexp {
namespace {

// Test texts are written in UTF-8 and handed over as GBK.
Text gbk(std::string_view utf8)
{
    return codepage::convert(utf8, codepage::Utf8, codepage::Gbk);
}

RegExp compiled(std::string_view utf8Pattern, Options options = {})
{
    RegExp re;
    re.setPattern(gbk(utf8Pattern), options);
    return re;
}

struct Found
{
    std::string value; // UTF-8
    int firstIndex;
    int length;
    bool operator==(const Found &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Found &f)
{
    return out << '"' << f.value << "\"@" << f.firstIndex << '+' << f.length;
}

std::vector<Found> matchesOf(const MatchCollection &matches)
{
    std::vector<Found> out;
    for (int n = 0; n < matches.count(); ++n) {
        out.push_back({codepage::convert(matches.value(n), codepage::Gbk, codepage::Utf8),
                       matches.firstIndex(n), matches.length(n)});
    }
    return out;
}

struct MatchCase
{
    const char *name;
    const char *pattern;
    Options options;
    const char *subject;
    std::vector<Found> expected;
};

class MatchTable : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(MatchTable, FindsTheMatchesAtTheirCharacterIndexes)
{
    const MatchCase &c = GetParam();
    const RegExp re = compiled(c.pattern, c.options);
    ASSERT_TRUE(re.isValid());
    const auto matches = re.execute(gbk(c.subject));
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(matchesOf(*matches), c.expected);
}

constexpr Options Global{.global = true};
constexpr Options GlobalIgnoreCase{.ignoreCase = true, .global = true};
constexpr Options GlobalMultiline{.multiline = true, .global = true};

INSTANTIATE_TEST_SUITE_P(
    Regexp, MatchTable,
    ::testing::Values(
        // Positions count characters: a two-byte character is one UTF-16 unit.
        MatchCase{"ChineseBeforeMatch", "abc", Global, "中文abc中d", {{"abc", 2, 3}}},
        MatchCase{"ChineseMatches", "中", Global, "中文abc中d", {{"中", 0, 1}, {"中", 5, 1}}},
        MatchCase{"MixedMatch", "文a.", Global, "中文abc中d", {{"文ab", 1, 3}}},
        MatchCase{"DotIsOneCharacter", "a.b", Global, "a中b", {{"a中b", 0, 3}}},
        MatchCase{"ClassOfChinese", "[中文]+", Global, "x文中y", {{"文中", 1, 2}}},
        // Global finds every match, otherwise the first one only.
        MatchCase{"GlobalAll", "a", Global, "aXa", {{"a", 0, 1}, {"a", 2, 1}}},
        MatchCase{"FirstOnly", "a", Options{}, "aXa", {{"a", 0, 1}}},
        // IgnoreCase.
        MatchCase{"CaseSensitive", "abc", Global, "ABC abc", {{"abc", 4, 3}}},
        MatchCase{"IgnoreCase", "abc", GlobalIgnoreCase, "ABC abc", {{"ABC", 0, 3}, {"abc", 4, 3}}},
        // Multiline: ^ and $ at line ends; without it $ matches only at the very end.
        MatchCase{"CaretWithoutMultiline", "^b", Global, "a\nb", {}},
        MatchCase{"CaretMultiline", "^b", GlobalMultiline, "a\nb", {{"b", 2, 1}}},
        MatchCase{"DollarBeforeFinalLf", "a$", Global, "a\n", {}},
        MatchCase{"DollarMultiline", "a$", GlobalMultiline, "a\na", {{"a", 0, 1}, {"a", 2, 1}}},
        // "." matches a carriage return but never a line feed.
        MatchCase{"DotMatchesCr", "a.b", Global, "a\rb", {{"a\rb", 0, 3}}},
        MatchCase{"DotNeverLf", "a.b", Global, "a\nb", {}},
        MatchCase{"DotNeverLfMultiline", "a.b", GlobalMultiline, "a\nb", {}},
        // \uHHHH and \xHH escapes.
        MatchCase{"UnicodeEscape", "\\u4e2d", Global, "a中", {{"中", 1, 1}}},
        MatchCase{"HexEscape", "\\x41", Global, "bA", {{"A", 1, 1}}},
        // Behind an empty match the search goes on one character later.
        MatchCase{"EmptyMatches", "x*", Global, "a中", {{"", 0, 0}, {"", 1, 0}, {"", 2, 0}}},
        MatchCase{"LazyEmptyThenNext", "a??", Global, "a", {{"", 0, 0}, {"", 1, 0}}},
        MatchCase{"EmptyThenLonger", "a*", Global, "baa", {{"", 0, 0}, {"aa", 1, 2}, {"", 3, 0}}},
        MatchCase{"NoMatch", "z", Global, "abc", {}},
        // A backslash before a letter that means nothing in the object's syntax is that
        // letter, PCRE2's own escapes included.
        MatchCase{"EscapedLetterI", "\\i", Global, "xi", {{"i", 1, 1}}},
        MatchCase{"EscapedLetterIIgnoreCase", "\\i", GlobalIgnoreCase, "xI", {{"I", 1, 1}}},
        MatchCase{"EscapedUpperZ", "a\\Z", Global, "a aZ", {{"aZ", 2, 2}}},
        MatchCase{"EscapedLowerZ", "a\\z", Global, "a az", {{"az", 2, 2}}},
        MatchCase{"EscapedUpperA", "\\Ab", Global, "b Ab", {{"Ab", 2, 2}}},
        MatchCase{"EscapedH", "\\h", Global, " \th", {{"h", 2, 1}}},
        MatchCase{"EscapedE",
                  "\\e",
                  Global,
                  "\x1B"
                  "e",
                  {{"e", 1, 1}}},
        MatchCase{"EscapedQAndE", "\\Qa.b\\E", Global, "QaxbE", {{"QaxbE", 0, 5}}},
        MatchCase{"EscapedUpperK", "a\\Kb", Global, "ab aKb", {{"aKb", 3, 3}}},
        MatchCase{"EscapedG", "\\G", Global, "aG", {{"G", 1, 1}}},
        MatchCase{"EscapedR", "a\\R", Global, "a\naR", {{"aR", 2, 2}}},
        MatchCase{"EscapedX", "\\X", Global, "aX", {{"X", 1, 1}}},
        MatchCase{"EscapedN", "\\N", Global, "aN", {{"N", 1, 1}}},
        MatchCase{"EscapedC", "\\C", Global, "aC", {{"C", 1, 1}}},
        MatchCase{"EscapedP", "\\p{L}", Global, "ap{L}", {{"p{L}", 1, 4}}},
        MatchCase{"EscapedLowerK", "\\k<n>", Global, "(?<n>)k<n>", {{"k<n>", 6, 4}}},
        MatchCase{"EscapedPunctuation", "\\/\\-\\#", Global, "a/-#", {{"/-#", 1, 3}}},
        // \v is the vertical tab only, not every vertical space.
        MatchCase{"VerticalTabOnly", "a\\vb", Global, "a\nb a\vb", {{"a\vb", 4, 3}}},
        MatchCase{"VerticalTabInClass", "[\\v]", Global, "\n\r\v", {{"\v", 2, 1}}},
        MatchCase{"FormFeedAndTab", "\\f\\t", Global, "\f\t", {{"\f\t", 0, 2}}},
        // \x and \u without their digits, and \c without its letter, are themselves.
        MatchCase{"HexEscapeWithoutDigits", "\\xZ", Global, "xZ", {{"xZ", 0, 2}}},
        MatchCase{"UnicodeEscapeWithoutDigits", "\\u12", Global, "u12", {{"u12", 0, 3}}},
        MatchCase{"ControlEscape", "a\\cJb", Global, "a\nb", {{"a\nb", 0, 3}}},
        MatchCase{"ControlWithoutLetter", "\\c1", Global, "\\c1", {{"\\c1", 0, 3}}},
        // Decimal escapes: references when the pattern has the groups, else octal.
        MatchCase{"BackReference", "(a)\\1", Global, "aa", {{"aa", 0, 2}}},
        MatchCase{"ReferenceThenDigit", "(a)\\10", Global, "aa0", {{"aa0", 0, 3}}},
        MatchCase{"ForwardReference", "\\1(a)", Global, "a", {{"a", 0, 1}}},
        MatchCase{"OctalEscape", "\\101\\7", Global, "xA\x07", {{"A\x07", 1, 2}}},
        MatchCase{"OctalStopsBelow256", "\\401", Global, "x 1", {{" 1", 1, 2}}},
        MatchCase{"EightIsItself", "\\8", Global, "18", {{"8", 1, 1}}},
        MatchCase{"OctalInClass", "[\\1]", Global, "1\x01", {{"\x01", 1, 1}}},
        // Classes: "]" right after "[" closes an empty class, "[^]" is any character,
        // "[:" is no POSIX class, and a class escape cannot bound a range.
        MatchCase{"EmptyClass", "[]a]", Global, "]a]", {}},
        MatchCase{"NegatedEmptyClass", "a[^]b", Global, "a\nb", {{"a\nb", 0, 3}}},
        MatchCase{"NoPosixClass", "[[:alpha:]]+", Global, "x:]]", {{":]]", 1, 3}}},
        MatchCase{"EscapeBoundsNoRange", "[\\d-z]+", Global, "5-zy", {{"5-z", 0, 3}}},
        MatchCase{"BackspaceInClass", "[\\b]", Global, "b\b", {{"\b", 1, 1}}},
        MatchCase{"ClassOfSurrogatesIsEmpty", "[\\ud800-\\udfff]", Global, "a中", {}},
        MatchCase{
            "RangeAcrossSurrogates", "[\\ud7ff-\\ue001]", Global, "a\ue000", {{"\ue000", 1, 1}}},
        MatchCase{"SurrogateEscapeMatchesNothing", "\\ud83d", Global, "a?", {}},
        // A brace that begins no quantifier, and a lone "]" or "}", are themselves.
        MatchCase{"BraceWithoutQuantifier", "a{,2}", Global, "aa{,2}", {{"a{,2}", 1, 5}}},
        MatchCase{"BraceQuantifier", "a{2}", Global, "aaa", {{"aa", 0, 2}}},
        MatchCase{"LoneBrackets", "a]}", Global, "a]}", {{"a]}", 0, 3}}},
        // Look-ahead groups may be quantified.
        MatchCase{"LookAhead", "a(?=b)", Global, "acab", {{"a", 2, 1}}},
        MatchCase{"NegativeLookAhead", "a(?!b)", Global, "abac", {{"a", 2, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Regexp, SubMatchesReportTheirGroupsAndUnsetGroupsAreEmpty)
{
    const RegExp re = compiled("(a)|(中)", Global);
    const auto matches = re.execute(gbk("中a"));
    ASSERT_TRUE(matches.has_value());
    ASSERT_EQ(matches->count(), 2);
    EXPECT_EQ(matches->groupCount(), 2);
    EXPECT_FALSE(matches->subMatchTookPart(0, 0));
    EXPECT_EQ(matches->subMatch(0, 0), "");
    EXPECT_EQ(matches->subMatch(0, 1), gbk("中"));
    EXPECT_EQ(matches->subMatch(1, 0), "a");
    EXPECT_FALSE(matches->subMatchTookPart(1, 1));
    EXPECT_EQ(matches->subMatchFirstIndex(0, 1), 0);
    EXPECT_EQ(matches->subMatchFirstIndex(1, 0), 1);
    EXPECT_EQ(matches->subMatchFirstIndex(0, 0), -1);
    // Out of range: empty, and no position.
    EXPECT_EQ(matches->subMatch(0, 2), "");
    EXPECT_EQ(matches->subMatch(2, 0), "");
    EXPECT_EQ(matches->value(-1), "");
    EXPECT_EQ(matches->firstIndex(2), -1);
}

TEST(Regexp, LazyCaptureStopsAtTheFirstRightMarker)
{
    const RegExp re = compiled("<(.*?)>", Global);
    const auto matches = re.execute(gbk("<一><二\n>"));
    ASSERT_TRUE(matches.has_value());
    ASSERT_EQ(matches->count(), 1);
    EXPECT_EQ(matches->subMatch(0, 0), gbk("一"));
}

struct ReplaceCase
{
    const char *name;
    const char *pattern;
    Options options;
    const char *subject;
    const char *replacement;
    const char *expected;
};

class ReplaceTable : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(ReplaceTable, ExpandsReferences)
{
    const ReplaceCase &c = GetParam();
    const auto replaced =
        compiled(c.pattern, c.options).replace(gbk(c.subject), gbk(c.replacement));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, gbk(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Regexp, ReplaceTable,
    ::testing::Values(ReplaceCase{"Groups", "(\\w+)@(\\w+)", Global, "me@host", "$2 at $1",
                                  "host at me"},
                      ReplaceCase{"GlobalReplacesAll", "\\d", Global, "a1b2", "#", "a#b#"},
                      ReplaceCase{"FirstOnly", "\\d", Options{}, "a1b2", "#", "a#b2"},
                      ReplaceCase{"WholeMatch", "b+", Global, "abbc", "[$&]", "a[bb]c"},
                      ReplaceCase{"Dollar", "b", Global, "abc", "$$", "a$c"},
                      ReplaceCase{"BeforeAndAfter", "b", Global, "abc", "<$`|$'>", "a<a|c>c"},
                      ReplaceCase{"ZeroIsLiteral", "b", Global, "abc", "$0", "a$0c"},
                      ReplaceCase{"MissingGroupIsLiteral", "(b)", Global, "abc", "$2", "a$2c"},
                      ReplaceCase{"TwoDigitsFallBackToOne", "(b)", Global, "abc", "$10", "ab0c"},
                      ReplaceCase{"TwoDigitGroup", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", Global,
                                  "abcdefghij", "$10$1", "ja"},
                      ReplaceCase{"UnsetGroupIsEmpty", "(x)?b", Global, "abc", "[$1]", "a[]c"},
                      ReplaceCase{"TrailingDollar", "b", Global, "abc", "x$", "ax$c"},
                      ReplaceCase{"Chinese", "(中)(文)", Global, "说中文吧", "$2$1", "说文中吧"},
                      ReplaceCase{"EmptyMatchesEverywhere", "x*", Global, "ab", "-", "-a-b-"},
                      ReplaceCase{"IgnoreCase", "abc", GlobalIgnoreCase, "ABC", "x", "x"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Regexp, RejectedPatternsFailExecuteAndReplace)
{
    // Besides the patterns PCRE2 refuses too: what PCRE2 reads but the object does not
    // (inline flags, named groups, comments, look-behind, atomic groups, verbs,
    // possessive and doubled quantifiers), and quantifiers with nothing to repeat.
    for (const char *pattern :
         {"(",     "a)",    "[a",       "a{2,1}",    "(?<n>a)(?<n>b)", "\\",
          "(?i)a", "a(?i)", "(?<n>a)",  "(?#note)a", "(?<=a)b",        "(?<!a)b",
          "(?>a)", "(?|a)", "(?P<n>a)", "(?",        "(*CR)a",         "a*+",
          "a++",   "a?+",   "a{2}+",    "a**",       "a{2}{3}",        "*a",
          "a|*",   "^*",    "\\b+",     "[a-\\",     "[b-a]"}) {
        SCOPED_TRACE(pattern);
        const RegExp re = compiled(pattern, Global);
        EXPECT_FALSE(re.isValid());
        EXPECT_EQ(re.pattern(), pattern);
        EXPECT_FALSE(re.execute("abc").has_value());
        EXPECT_FALSE(re.replace("abc", "x").has_value());
    }
}

TEST(Regexp, ObjectWithoutPatternFails)
{
    const RegExp re;
    EXPECT_FALSE(re.execute("abc").has_value());
}

// A pattern that backtracks exponentially fails on the search bound instead of running on.
TEST(Regexp, RunawayBacktrackingFailsInsteadOfHanging)
{
    const RegExp re = compiled("(a+)+$", Global);
    ASSERT_TRUE(re.isValid());
    const Text subject = std::string(40, 'a') + "!";
    EXPECT_FALSE(re.execute(subject).has_value());
    EXPECT_FALSE(re.replace(subject, "x").has_value());
}

// Each match rescans the rest of the line: quadratic in the subject, so the whole global
// search runs into its time limit (about 2 s here) instead of running for minutes.
TEST(Regexp, QuadraticGlobalSearchGivesUp)
{
    const RegExp re = compiled(".*x|.", Global);
    const Text subject(256 * 1024, 'a');
    EXPECT_FALSE(re.execute(subject).has_value());
}

TEST(Regexp, LongSubjectKeepsIndexesInStep)
{
    Text subject;
    for (int i = 0; i < 2000; ++i) {
        subject += gbk("中<") + std::to_string(i) + ">";
    }
    const auto matches = compiled("<(\\d+)>", Global).execute(subject);
    ASSERT_TRUE(matches.has_value());
    ASSERT_EQ(matches->count(), 2000);
    int index = 0;
    for (int i = 0; i < 2000; ++i) {
        index += 1; // the Chinese character
        ASSERT_EQ(matches->firstIndex(i), index);
        ASSERT_EQ(matches->subMatch(i, 0), std::to_string(i));
        index += matches->length(i);
    }
}

} // namespace
} // namespace tess::regexp
