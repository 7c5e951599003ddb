// Labels: threaded
#include "platform/text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tess {
namespace {

// GBK samples: 中 is D6 D0, 文 is CE C4; 81 41 is a two-byte character whose second
// byte is the letter A.
const Text Zhong = "\xD6\xD0";
// Tests the tess text helpers on byte strings in a double-byte code page, where bytes 0x81-0xFE
// lead a two-byte character and every other byte stands alone. They cover trimming, searching,
// replacing, splitting, byte cuts, case folding, integer parsing, number formatting, file reading
// and appending, folder creation and random integers. Table-driven suites pair inputs with
// expected outputs; the FindTest table also drives replaceAll and split, so all three must agree
// on where an occurrence begins. File fixtures name their paths from the gtest random seed and the
// test name, and delete them in TearDown.
const Text Wen = "\xCE\xC4";
const Text TrailA = "\x81\x41";
const Text Space2 = "\xA1\xA1"; // full-width space

struct TrimCase
{
    const char *name;
    Text input;
    Text trimmed;
    Text noSpaces;
};

class TrimTest : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimTest, RemovesHalfAndFullWidthSpacesOnly)
{
    EXPECT_EQ(text::trim(GetParam().input), GetParam().trimmed);
    EXPECT_EQ(text::removeAllSpaces(GetParam().input), GetParam().noSpaces);
}

// SpacesAroundTabs shows that trim stops at the first byte that is not a space, so the tab and the
// newline keep the spaces inside them, while removeAllSpaces drops every half-width space.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"Empty", "", "", ""}, TrimCase{"OnlySpaces", "   ", "", ""},
                      TrimCase{"FullWidthAtBothEnds", Space2 + " a b " + Space2, "a b", "ab"},
                      TrimCase{"FullWidthBetweenChinese", Space2 + Zhong + Space2 + Wen + Space2,
                               Zhong + Space2 + Wen, Zhong + Wen},
                      TrimCase{"TabsAndLineEndsStay", "\tx\r\n", "\tx\r\n", "\tx\r\n"},
                      TrimCase{"SpacesAroundTabs", " \t x \n ", "\t x \n", "\tx\n"},
                      // A1 A1 inside the second half of a character is no space.
                      TrimCase{"A1A1InsideCharacters", "\xB0\xA1\xA1\xB0", "\xB0\xA1\xA1\xB0",
                               "\xB0\xA1\xA1\xB0"}),
    [](const auto &info) { return std::string(info.param.name); });

// start is the 1-based byte position the search begins at; position is the expected 1-based
// position of the match, or -1.
struct FindCase
{
    const char *name;
    Text text;
    Text sought;
    int start;
    bool ignoreCase;
    int position;
};

// gtest prints a parameter through this overload in failure messages, so a failing case shows its
// name instead of the struct's raw bytes.
void PrintTo(const FindCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindTest : public ::testing::TestWithParam<FindCase>
{
};

TEST_P(FindTest, GivesOneBasedPositionAtCharacterBoundaries)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(text::find(c.text, c.sought, c.start, c.ignoreCase), c.position);
}

// replaceAll and split take the occurrence find gives, and none where find gives -1.
TEST_P(FindTest, ReplaceAndSplitTakeTheOccurrenceFindGives)
{
    const FindCase &c = GetParam();
    if (c.sought.empty()) {
        return; // nothing to replace or split at
    }
    const Text unchanged = c.text;
    // Expected result when only the first occurrence is replaced (the fifth replaceAll argument is
    // 1). For FromThree, position 5 in abcabc keeps bytes 1-4 (abca), appends <>, and resumes
    // after the two sought bytes, which gives abca<>.
    const Text replaced =
        c.position < 1
            ? unchanged
            : c.text.substr(0, static_cast<std::size_t>(c.position - 1)) + "<>" +
                  c.text.substr(static_cast<std::size_t>(c.position - 1) + c.sought.size());
    EXPECT_EQ(text::replaceAll(c.text, c.sought, "<>", c.start, 1, c.ignoreCase), replaced);
    // split has no start or case option, so it is compared only on cases that search from the
    // beginning and case-sensitively. Empty text is skipped because split then gives no parts and
    // front() would have nothing to return.
    if (c.start <= 1 && !c.ignoreCase && !c.text.empty()) {
        const Text before =
            c.position < 1 ? unchanged : c.text.substr(0, static_cast<std::size_t>(c.position - 1));
        // The first part holds the bytes before the first separator, or the whole text when find
        // gives -1.
        EXPECT_EQ(text::split(c.text, c.sought).front(), before);
    }
}

// Positions come from walking characters from start. In SkipsTrailByteA the bytes 81 41 form one
// character, so the next character, and the match, begins at byte 3. An empty sought text gives 1
// whenever start lies inside the text, even from 3, and -1 beyond the text or on empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTest,
    ::testing::Values(
        FindCase{"FromStart", "abcabc", "bc", 1, false, 2},
        FindCase{"FromThree", "abcabc", "bc", 3, false, 5},
        FindCase{"StartZero", "abcabc", "bc", 0, false, 2},
        FindCase{"StartNegative", "abcabc", "bc", -5, false, 2},
        FindCase{"StartAfterLastOccurrence", "abcabc", "bc", 6, false, -1},
        FindCase{"StartBeyondEnd", "abcabc", "c", 7, false, -1},
        FindCase{"NotFound", "abcabc", "x", 1, false, -1},
        FindCase{"SoughtLongerThanText", "abc", "abcd", 1, false, -1},
        // The second byte of a two-byte character never begins an occurrence.
        FindCase{"SkipsTrailByteA", TrailA + "A", "A", 1, false, 3},
        FindCase{"OnlyInsideCharacter", TrailA, "A", 1, false, -1},
        FindCase{"TwoByteSought", TrailA + "A", TrailA, 1, false, 1},
        // Walked from the start position: starting on a trail byte makes it a character.
        FindCase{"StartOnTrailByte", TrailA + "A", "A", 2, false, 2},
        FindCase{"SecondChineseCharacter", Zhong + Wen + "x", Wen, 1, false, 3},
        FindCase{"AcrossCharacterBoundary", Zhong + Wen, "\xD0\xCE", 1, false, -1},
        // Only ASCII letters fold.
        FindCase{"IgnoreCaseUpperText", "xABCx", "abc", 1, true, 2},
        FindCase{"CaseSensitiveMiss", "xABCx", "abc", 1, false, -1},
        FindCase{"IgnoreCaseUpperSought", "xabcx", "ABC", 1, true, 2},
        FindCase{"OnlyLettersFold", "[@]", "[`]", 1, true, -1},
        FindCase{"TrailLetterFolds", "\x81\x61", "\x81\x41", 1, true, 1},
        // An empty sought text.
        FindCase{"EmptySought", "abc", "", 1, false, 1},
        FindCase{"EmptySoughtFromThree", "abc", "", 3, false, 1},
        FindCase{"EmptySoughtBeyondEnd", "abc", "", 4, false, -1},
        FindCase{"EmptySoughtEmptyText", "", "", 1, false, -1},
        FindCase{"EmptyText", "", "a", 1, false, -1},
        // A lead byte as the last byte ends the search.
        FindCase{"LeadByteAtEndSought", "ab\xD6", "\xD6", 1, false, -1},
        FindCase{"LeadByteAtEndNotFound", "a\xD6", "z", 1, false, -1},
        FindCase{"BeforeLeadByteAtEnd", "ab\xD6", "b", 1, false, 2},
        FindCase{"LeadByte81AtEndSought", "ab\x81", "\x81", 1, false, -1},
        FindCase{"LeadByteAtEndSoughtFromIt", "ab\x81", "\x81", 3, false, -1},
        FindCase{"EndingInLeadByteAtEnd", "ab\x81", "b\x81", 1, false, 2},
        FindCase{"OnlyALeadByte", "\x81", "\x81", 1, false, -1},
        // 0x80 (the euro sign) and 0xFF are characters of their own, lead bytes 0x81-0xFE.
        FindCase{"AfterTheEuroSign", "99\x80,more", ",", 1, false, 4},
        FindCase{"AfterFF", "a\xFF,b", ",", 1, false, 3},
        FindCase{"EuroSignAtEnd", "99\x80", "\x80", 1, false, 3},
        FindCase{"FFAtEnd", "ab\xFF", "\xFF", 1, false, 3},
        FindCase{"AfterLeadByteFE", "\xFE,,", ",", 1, false, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplaceAllTest, ReplacesAtCharacterBoundariesAndScansBehind)
{
    EXPECT_EQ(text::replaceAll("a-b-c", "-", "+"), "a+b+c");
    // The inserted aa is not searched again, because scanning resumes after it, so three a become
    // six.
    EXPECT_EQ(text::replaceAll("aaa", "a", "aa"), "aaaaaa");
    // Occurrences do not overlap: aaaa holds two aa, each replaced by b.
    EXPECT_EQ(text::replaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(text::replaceAll(TrailA + "A", "A", "z"), TrailA + "z");
    EXPECT_EQ(text::replaceAll("a-b-c-d", "-", "", 3), "a-bcd");
    // The fifth argument counts replacements: 2 replaces the first two dashes, 0 replaces none,
    // and the default replaces all of them.
    EXPECT_EQ(text::replaceAll("a-b-c-d", "-", "+", 1, 2), "a+b+c-d");
    EXPECT_EQ(text::replaceAll("a-b", "-", "+", 1, 0), "a-b");
    // With ignoreCase, Ab matches ab; the default is case-sensitive, as the next check shows.
    EXPECT_EQ(text::replaceAll("xAbx", "ab", "_", 1, -1, true), "x_x");
    EXPECT_EQ(text::replaceAll("xAbx", "ab", "_"), "xAbx");
    // find gives 1 for an empty sought text, but replaceAll leaves the text unchanged.
    EXPECT_EQ(text::replaceAll("abc", "", "_"), "abc");
    EXPECT_EQ(text::replaceAll("", "a", "_"), "");
    EXPECT_EQ(text::replaceAll("a-b", "-", "+", 9), "a-b");
    EXPECT_EQ(text::replaceAll(Zhong + "\r\n" + Wen, "\r\n", "{$}"), Zhong + "{$}" + Wen);
    EXPECT_EQ(text::replaceAll("99\x80,\xFF,", ",", ";"), "99\x80;\xFF;");
    // A lead byte as the last byte is no occurrence, as for find.
    EXPECT_EQ(text::replaceAll("ab\x81", "\x81", "X"), "ab\x81");
}

// Every byte against the code page's lead bytes (0x81-0xFE): a lead byte takes the byte
// after it, any other byte is a character of its own.
TEST(CharacterTest, OnlyTheCodePagesLeadBytesBeginAPair)
{
    for (int value = 0; value <= 0xFF; ++value) {
        const bool lead = value >= 0x81 && value <= 0xFE;
        const Text byte(1, static_cast<char>(value));
        // A lead byte followed by a comma takes the comma as its second half, so the character is
        // 2 bytes long. Alone at the end, even a lead byte counts as 1.
        EXPECT_EQ(text::characterLength(byte + ",", 0), lead ? 2U : 1U) << value;
        EXPECT_EQ(text::characterLength(byte, 0), 1U) << value;
        EXPECT_EQ(text::endsInLoneLeadByte("a" + byte), lead) << value;
        // A limit of 1 would part a lead byte from its partner, so fittingLength gives 0 for leads
        // and 1 for any other byte.
        EXPECT_EQ(text::fittingLength(byte + "x", 1), lead ? 0U : 1U) << value;
        // The separator byte itself is left out, because the text would then hold two separators
        // and find would give 1.
        if (value != '|') {
            // A lead byte swallows the separator after it as its second half, so find gives -1 and
            // split gives a single part.
            EXPECT_EQ(text::find(byte + "|", "|"), lead ? -1 : 2) << value;
            EXPECT_EQ(text::split(byte + "|x", "|").size(), lead ? 1U : 2U) << value;
        }
    }
}

struct FitCase
{
    const char *name;
    Text text;
    std::size_t limit;
    std::size_t length;
    bool endsInLoneLeadByte;
};

class FitTest : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitTest, CutsNeverInsideACharacter)
{
    const FitCase &c = GetParam();
    EXPECT_EQ(text::fittingLength(c.text, c.limit), c.length);
    EXPECT_EQ(text::endsInLoneLeadByte(c.text), c.endsInLoneLeadByte);
    EXPECT_EQ(text::characterLength(c.text, c.text.size()), 0U);
}

// In PairOnTheLimit, limit 2 would end on the lead byte D6 of a plus D6 D0, so the cut falls back
// to 1. D6 D6 is one pair with nothing lone, while a third D6 is a lead without a partner. A lone
// lead that lies within the limit still fits whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTest,
    ::testing::Values(FitCase{"Empty", "", 5, 0, false}, FitCase{"Ascii", "abcdef", 4, 4, false},
                      FitCase{"ShorterThanTheLimit", "ab", 9, 2, false},
                      FitCase{"PairOnTheLimit", "a" + Zhong, 2, 1, false},
                      FitCase{"PairWithinTheLimit", "a" + Zhong, 3, 3, false},
                      FitCase{"EuroSignOnTheLimit", "ab\x80\x80", 3, 3, false},
                      FitCase{"FFOnTheLimit", "ab\xFF" + Zhong, 3, 3, false},
                      FitCase{"LoneLeadByteAtTheEnd", "ab\xD6", 3, 3, true},
                      FitCase{"PairWhoseSecondByteIsALeadByte", "a\xD6\xD6", 3, 3, false},
                      FitCase{"LoneLeadByteAfterAPair", "\xD6\xD6\xD6", 3, 3, true},
                      FitCase{"TrailLetterA", TrailA + "A", 2, 2, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct SplitCase
{
    const char *name;
    Text text;
    Text separator;
    TextArray parts;
};

class SplitTest : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitTest, KeepsInnerAndLeadingEmptyPartsDropsTrailingOne)
{
    EXPECT_EQ(text::split(GetParam().text, GetParam().separator), GetParam().parts);
}

// split keeps leading and inner empty parts but drops one trailing empty part: a|| gives a and one
// empty part. In SeparatorInsideCharacter, 81 7C is a pair, so only the second separator splits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", "|", {}}, SplitCase{"ThreeParts", "a|b|c", "|", {"a", "b", "c"}},
        SplitCase{"InnerEmptyPart", "a||b", "|", {"a", "", "b"}},
        SplitCase{"LeadingEmptyPart", "|a", "|", {"", "a"}},
        SplitCase{"TrailingEmptyPartDropped", "a|", "|", {"a"}},
        SplitCase{"TwoTrailingSeparators", "a||", "|", {"a", ""}},
        SplitCase{"OnlySeparator", "|", "|", {""}}, SplitCase{"NoSeparator", "abc", "|", {"abc"}},
        SplitCase{"CrLfSeparator", "a\r\nb\r\n", "\r\n", {"a", "b"}},
        // 81 7C holds the separator byte as its second half.
        SplitCase{"SeparatorInsideCharacter", "\x81|x|y", "|", {"\x81|x", "y"}},
        // A comments file whose lines end in the euro sign (GBK 0x80).
        SplitCase{"EuroSignBeforeCrLf", "a99\x80\r\nb\x80\r\nc", "\r\n", {"a99\x80", "b\x80", "c"}},
        SplitCase{"FFBeforeSeparator", "a\xFF|b", "|", {"a\xFF", "b"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct PartCase
{
    const char *name;
    int start; // 0: left(), -1: right(), else middle(start, count)
    int count;
    Text part;
};

class PartTest : public ::testing::TestWithParam<PartCase>
{
};

TEST_P(PartTest, CutsByBytes)
{
    const Text source = "abcdef";
    const PartCase &c = GetParam();
    // middle takes a 1-based byte start; start 0 and -1 select left and right instead, so middle
    // is never called with them here.
    const Text part = c.start == 0    ? text::left(source, c.count)
                      : c.start == -1 ? text::right(source, c.count)
                                      : text::middle(source, c.start, c.count);
    EXPECT_EQ(part, c.part);
}

// Cuts count bytes and clamp to the text. MiddleCutAtEnd starts at byte 5 and asks for 9 bytes but
// gets only ef. A start past the end or below 1, or a count of 0 or less, gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartTest,
    ::testing::Values(
        PartCase{"LeftTwo", 0, 2, "ab"}, PartCase{"LeftZero", 0, 0, ""},
        PartCase{"LeftNegative", 0, -1, ""}, PartCase{"LeftTooLong", 0, 99, "abcdef"},
        PartCase{"RightTwo", -1, 2, "ef"}, PartCase{"RightZero", -1, 0, ""},
        PartCase{"RightNegative", -1, -3, ""}, PartCase{"RightTooLong", -1, 99, "abcdef"},
        PartCase{"MiddleTwoThree", 2, 3, "bcd"}, PartCase{"MiddleCutAtEnd", 5, 9, "ef"},
        PartCase{"MiddleLastByte", 6, 1, "f"}, PartCase{"MiddleBeyondEnd", 7, 1, ""},
        PartCase{"MiddleStartBelowOne", -2, 2, ""}, PartCase{"MiddleZeroCount", 3, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PartTest, MiddleToTheEnd)
{
    // Without a count, middle runs from the 1-based start to the end; start 7 lies past the six
    // bytes.
    EXPECT_EQ(text::middle("abcdef", 3), "cdef");
    EXPECT_EQ(text::middle("abcdef", 7), "");
}

TEST(CaseTest, FoldsAsciiLettersOnly)
{
    // toLower and toUpper step over two-byte characters: the trail 41 of 81 41 stays upper case
    // and the 61 of 81 61 stays lower, while the ASCII letters around them fold.
    EXPECT_EQ(text::toLower("AbC" + TrailA + "Z"), "abc" + TrailA + "z");
    EXPECT_EQ(text::toUpper("aBc\x81\x61z"), "ABC\x81\x61Z");
}

TEST(CaseTest, NamesCompareWithoutCaseByteByByte)
{
    EXPECT_TRUE(text::equalsAsciiNoCase("Content-Range", "content-RANGE"));
    EXPECT_TRUE(text::equalsAsciiNoCase("", ""));
    // Byte by byte, as INI names have always been matched: a trail byte folds too.
    EXPECT_TRUE(text::equalsAsciiNoCase("\x81\x41", "\x81\x61"));
    // Texts of different lengths never match. C1 and E1 stay distinct because only ASCII letters
    // fold, and - and _ are not letters.
    EXPECT_FALSE(text::equalsAsciiNoCase("Content-Range", "Content-Rang"));
    EXPECT_FALSE(text::equalsAsciiNoCase("\xC1", "\xE1"));
    EXPECT_FALSE(text::equalsAsciiNoCase("a-b", "a_b"));
}

struct IntegerCase
{
    const char *name;
    Text text;
    std::int64_t value;
};

class ToIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(ToIntegerTest, ReadsSignAndDigitsUpToTheFirstOther)
{
    const IntegerCase &c = GetParam();
    EXPECT_EQ(text::toInteger64(c.text), c.value);
    // toInteger must give the 64-bit result clamped to the 32-bit range: AboveInt32Max
    // (2147483648) expects 2147483647, and SaturatesLow expects INT32_MIN.
    const std::int64_t clamped = std::clamp<std::int64_t>(c.value, INT32_MIN, INT32_MAX);
    EXPECT_EQ(text::toInteger(c.text), clamped);
}

// Parsing skips leading half- and full-width spaces, reads one optional sign that must be followed
// directly by a digit, stops at the first other byte, and saturates at the 64-bit limits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToIntegerTest,
    ::testing::Values(IntegerCase{"Empty", "", 0}, IntegerCase{"NoDigits", "abc", 0},
                      IntegerCase{"Plain", "42", 42},
                      IntegerCase{"LeadingBlanksAndSign", "  -17x3", -17},
                      IntegerCase{"PlusSign", "+8", 8}, IntegerCase{"SignOnly", "-", 0},
                      IntegerCase{"SpaceAfterSign", "- 5", 0},
                      IntegerCase{"StopsAtDot", "12.9", 12},
                      IntegerCase{"FullWidthSpaceBefore", Space2 + "7", 7},
                      // Full-width digits A3 B0..A3 B9, mixed with half-width ones.
                      IntegerCase{"FullWidthDigits", "\xA3\xB1\xA3\xB2", 12},
                      IntegerCase{"MixedDigitsNegative",
                                  "-\xA3\xB9"
                                  "0",
                                  -90},
                      IntegerCase{"FullWidthColonStops", "\xA3\xB0\xA3\xB5\xA3\xBA", 5},
                      IntegerCase{"Int32Max", "2147483647", 2147483647LL},
                      IntegerCase{"AboveInt32Max", "2147483648", 2147483648LL},
                      IntegerCase{"BelowInt32Min", "-2147483649", -2147483649LL},
                      IntegerCase{"Int64Max", "9223372036854775807", INT64_MAX},
                      IntegerCase{"SaturatesHigh", "99999999999999999999", INT64_MAX},
                      IntegerCase{"SaturatesLow", "-99999999999999999999", INT64_MIN}),
    [](const auto &info) { return std::string(info.param.name); });

// Integers print in full. fromFloat keeps at most 6 significant digits and fromDouble at most 13,
// and both switch to exponent form for large values (1234567 becomes 1.23457e+06). Trailing zeros
// are dropped, so -3.0 prints -3.
TEST(NumberToTextTest, FormatsLikePrintf)
{
    EXPECT_EQ(text::fromInteger(-1234567890123LL), "-1234567890123");
    EXPECT_EQ(text::fromInteger(0), "0");
    EXPECT_EQ(text::fromFloat(0.1f), "0.1");
    EXPECT_EQ(text::fromFloat(1234567.0f), "1.23457e+06");
    EXPECT_EQ(text::fromFloat(2.5f), "2.5");
    EXPECT_EQ(text::fromDouble(0.1), "0.1");
    EXPECT_EQ(text::fromDouble(1.0 / 3.0), "0.3333333333333");
    EXPECT_EQ(text::fromDouble(12345678901234.0), "1.234567890123e+13");
    EXPECT_EQ(text::fromDouble(-3.0), "-3");
}

TEST(FromBytesTest, EndsAtFirstZeroByte)
{
    // The explicit length 5 keeps the zero byte in the view; fromBytes stops there and gives ab.
    EXPECT_EQ(text::fromBytes(std::string_view("ab\0cd", 5)), "ab");
    EXPECT_EQ(text::fromBytes("abc"), "abc");
}

class ReadFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing is created here: each test writes or makes its own entry at this path.
        m_path =
            std::filesystem::temp_directory_path() /
            ("tess_text_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // filesystem::remove deletes a file or an empty folder, so it also clears the folder
    // AFolderReadsEmpty makes, and it does nothing when the path is absent.
    void TearDown() override { std::filesystem::remove(m_path); }

    void write(std::string_view bytes) const
    {
        // Binary mode keeps CR LF and zero bytes as given. Opening without append truncates, so
        // each write replaces the previous content.
        std::ofstream(m_path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path m_path;
};

TEST_F(ReadFileTest, TextEndsBeforeZeroOrEndOfFileMarker)
{
    // Views carry explicit lengths so that embedded zero bytes are written. The third case holds
    // both a Ctrl-Z and a trailing zero, and the text ends at the first of them.
    const struct
    {
        std::string_view content;
        Text text;
    } cases[] = {
        {std::string_view("ab\r\ncd", 6), "ab\r\ncd"},
        {std::string_view("ab\0cd", 5), "ab"},
        {std::string_view("ab\x1A"
                          "cd\0",
                          6),
         "ab"},
        {std::string_view("\0ab", 3), ""},
        {std::string_view("", 0), ""},
    };
    for (const auto &c : cases) {
        write(c.content);
        EXPECT_EQ(text::readFile(m_path), c.text);
        EXPECT_EQ(text::readFileBytes(m_path), c.content);
    }
}

TEST_F(ReadFileTest, MissingFileReadsEmpty)
{
    // m_path was never created, so this path also lies under a missing folder; both reads still
    // give empty results.
    EXPECT_EQ(text::readFile(m_path / "missing"), "");
    EXPECT_EQ(text::readFileBytes(m_path / "missing"), "");
}

class WriteFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("tess_write_test_" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

TEST_F(WriteFileTest, AppendCreatesThenKeepsWhatTheFileHeld)
{
    const auto path = m_folder / "list.txt";
    // The explicit length 7 makes the zero byte and the x after it part of the append.
    EXPECT_TRUE(text::appendToFile(path, std::string_view("a|b\r\n\0x", 7)));
    EXPECT_TRUE(text::appendToFile(path, "c|d\r\n"));
    // An empty append succeeds and adds nothing, so the file holds the 7 bytes of the first append
    // followed by the 5 of the second.
    EXPECT_TRUE(text::appendToFile(path, ""));
    EXPECT_EQ(text::readFileBytes(path), std::string_view("a|b\r\n\0xc|d\r\n", 12));
}

TEST_F(WriteFileTest, AppendRefusesWhatIsNoRegularFile)
{
    // A folder, a file in a missing folder, and a pipe nobody reads (which must not hang).
    EXPECT_FALSE(text::appendToFile(m_folder, "x"));
    EXPECT_FALSE(text::appendToFile(m_folder / "missing" / "list.txt", "x"));
    const auto pipe = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(text::appendToFile(pipe, "x"));
    // The refused append into a missing folder left that folder uncreated.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(WriteFileTest, CreateFolderMakesMissingParentsAndAcceptsAnExistingFolder)
{
    const auto folder = m_folder / "a" / "Data";
    EXPECT_TRUE(text::createFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(text::createFolder(folder));
}

TEST_F(WriteFileTest, CreateFolderFailsWhereAFileStands)
{
    const auto file = m_folder / "Data";
    ASSERT_TRUE(text::appendToFile(file, "x"));
    EXPECT_FALSE(text::createFolder(file));
    // A path below a regular file fails too, and the file keeps its one byte.
    EXPECT_FALSE(text::createFolder(file / "below"));
    EXPECT_EQ(text::readFileBytes(file), "x");
}

TEST_F(ReadFileTest, AFolderReadsEmpty)
{
    ASSERT_TRUE(std::filesystem::create_directory(m_path));
    EXPECT_EQ(text::readFile(m_path), "");
    EXPECT_EQ(text::readFileBytes(m_path), "");
}

TEST(RandomIntegerTest, StaysWithinBoundsInEitherOrder)
{
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        // Bounds are inclusive and may come in either order: randomInteger(7, 3) draws from the
        // same 3 to 7.
        const int a = randomInteger(3, 7);
        const int b = randomInteger(7, 3);
        ASSERT_GE(a, 3);
        ASSERT_LE(a, 7);
        ASSERT_GE(b, 3);
        ASSERT_LE(b, 7);
        seen.insert(a);
        seen.insert(b);
    }
    // Five distinct values means every integer from 3 to 7 came up at least once.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(randomInteger(4, 4), 4);
    EXPECT_EQ(randomInteger(-2, -2), -2);
}

// Threads started at the same moment must not draw the same sequence.
TEST(RandomIntegerTest, ThreadsDrawIndependently)
{
    constexpr int threadCount = 4;
    constexpr int draws = 16;
    std::vector<std::vector<int>> sequences(threadCount);
    // Each thread spins on go until all threads exist, so they all begin drawing at about the same
    // moment.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < draws; ++i) {
                // Each thread pushes only into its own vector, and the vectors are read only after
                // join, so no lock is needed.
                sequences[t].push_back(randomInteger(0, 1'000'000));
            }
        });
    }
    go = true;
    for (auto &thread : threads) {
        thread.join();
    }
    const std::set<std::vector<int>> distinct(sequences.begin(), sequences.end());
    // The set collapses equal sequences, so its size equals threadCount only if no two threads
    // drew the same 16 values in the same order.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount));
}

} // namespace
} // namespace tess
