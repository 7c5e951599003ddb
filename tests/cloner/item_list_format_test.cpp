// Item-list file names, lines and fields, and the CR LF line split the list and time
// imports share.
#include "cloner/item_list_format.h"
#include "toolkit/gbk_literal.h"

#include <gtest/gtest.h>
#include <string>

namespace tess {
namespace {

using namespace tess::literals;

// 21 June 2013, 14:30:00.
constexpr DateTime June21st2013 = 41446.0 + 14.5 / 24.0;
// Two-byte value that ItemListFileName must strip from both ends of the id, just as it strips
// ASCII spaces.
const Text FullWidthSpace = "\xA1\xA1";
// Two-byte GBK characters whose second byte is "\" (0x5C) and "|" (0x7C).
const Text TrailBackslash = "\x81\x5C";
// These trail bytes equal ASCII "\" and "|", so a byte-by-byte scan would wrongly see a path
// separator or a field bar; the cases below check that each pair stays whole.
const Text TrailBar = "\x81\x7C";

// Gives each parameterised case its own readable name in the test output; Case must have a
// std::string field called name.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// One file-name case: the raw id and row count passed to ItemListFileName, and the cleaned id the
// name must contain.
struct FileNameCase
{
    std::string name;
    Text sourceId;
    // Written in decimal through std::to_string, so 12 appears as "12" in the expected name.
    int rowCount;
    Text expectedId; // what stands between "（宝贝分类：" and "宝贝数量："
};

// Lets gtest show a failing case by its name instead of dumping raw GBK bytes.
void PrintTo(const FileNameCase &c, std::ostream *out)
{
    *out << c.name;
}

class ItemListFileNameTest : public ::testing::TestWithParam<FileNameCase>
{
};

// Checks the exact name, and that the name read as a path is a bare file name, so no id can place
// the file in another folder.
TEST_P(ItemListFileNameTest, HoldsDateIdAndCountAndNeverLeavesItsFolder)
{
    const FileNameCase &c = GetParam();
    // The name is the prefix and the fixed date as eight digits, then the cleaned id between the
    // two labels, then the count and ".txt".
    const Text expected = "Lumisket20130621（宝贝分类："_gbk + c.expectedId + "宝贝数量："_gbk +
                          std::to_string(c.rowCount) + "）.txt"_gbk;
    const Text name = ItemListFileName(June21st2013, c.sourceId, c.rowCount);
    EXPECT_EQ(name, expected);
    // A parent part here would mean a separator survived the cleaning.
    const std::filesystem::path path = PathFromGbkName(name);
    EXPECT_FALSE(path.has_parent_path()) << path;
    // The file name equal to the whole path also rules out a root such as "/" or a drive.
    EXPECT_EQ(path.filename(), path);
}

// Each separator, reserved character and control byte becomes one "_", so the length is kept:
// "../../etc/passwd" gives six underscores for "../../", then "etc", "_" and "passwd". Dots are
// replaced only when the whole id is dots, so ".." becomes "__" but "1.5" stays. A lead byte
// without a valid trail becomes "_", and so does the byte after it, giving "__x" from "\x81/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListFileNameTest,
    ::testing::Values(
        FileNameCase{"DigitsTrimmed", "  123  ", 3, "123"},
        FileNameCase{"FullWidthSpacesTrimmed", FullWidthSpace + "456" + FullWidthSpace, 12, "456"},
        FileNameCase{"EmptyId", "", 1, ""},
        FileNameCase{"ChineseIdKept", "美丽说"_gbk, 2, "美丽说"_gbk},
        FileNameCase{"InnerSpaceKept", "12 34", 2, "12 34"},
        FileNameCase{"ParentFolders", "../../etc/passwd", 1, "______etc_passwd"},
        FileNameCase{"AbsolutePath", "/tmp/x", 1, "_tmp_x"},
        FileNameCase{"WindowsSeparatorsAndDrive", "C:\\Windows\\a", 1, "C__Windows_a"},
        FileNameCase{"ReservedCharacters", "a*b?c\"d<e>f|g", 1, "a_b_c_d_e_f_g"},
        FileNameCase{"ControlBytes",
                     "a\tb\x01"
                     "c\x7F",
                     1, "a_b_c_"},
        FileNameCase{"DotsAlone", "..", 1, "__"}, FileNameCase{"SingleDotKept", "1.5", 1, "1.5"},
        FileNameCase{"TrailBytesAreNoSeparators", TrailBackslash + TrailBar, 1,
                     TrailBackslash + TrailBar},
        // 0x80 is a character of its own (the euro sign), not a lead byte.
        FileNameCase{"EuroBeforeASlash", "\x80/x", 1, "\x80_x"},
        FileNameCase{"LeadByteBeforeASlash", "\x81/x", 1, "__x"},
        FileNameCase{"LeadByteBeforeAControlByte", "\xD6\x01", 1, "__"},
        FileNameCase{"HalfCharacterAtTheEnd", "12\xD6", 1, "12_"}),
    caseName<FileNameCase>);

// The date is a day count plus a fraction of a day. A late hour must not move the date digits.
TEST(ItemListFileNameTest, DateIsYearMonthDayRunTogether)
{
    // 1 December 2013 at 23:07.
    const Text name = ItemListFileName(41609.0 + 23.0 / 24.0, "1", 1);
    // rfind starting at position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(name.rfind("Lumisket20131201", 0), 0U) << name;
}

TEST(ItemListFolderTest, IsDataInTheProgramDirectory)
{
    // The list folder is the program directory joined with "Data".
    EXPECT_EQ(ItemListFolder("/opt/tessarine"), std::filesystem::path("/opt/tessarine/Data"));
}

TEST(ItemListLineTest, WritesNumberAddressTitleWithoutStatus)
{
    // Four fields go in and three are written: the status is dropped, the rest are joined by "|"
    // and ended by CR LF.
    EXPECT_EQ(FormatItemListLine({"7", "http://a/b?c=1", "标题"_gbk, "克隆成功"_gbk}),
              "7|http://a/b?c=1|"_gbk + "标题"_gbk + "\r\n");
    // An empty row still writes both bars and the line end.
    EXPECT_EQ(FormatItemListLine({}), "||\r\n");
}

struct LineCase
{
    std::string name;
    // Row to write; its status is never written.
    ItemRow row;
    Text line;
};

void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class ItemListLineBreakTest : public ::testing::TestWithParam<LineCase>
{
};

// Line breaks inside a field are written as spaces, so each row yields exactly one CR LF line.
TEST_P(ItemListLineBreakTest, FieldsNeverEndTheirLine)
{
    const Text line = FormatItemListLine(GetParam().row);
    EXPECT_EQ(line, GetParam().line);
    EXPECT_EQ(SplitCrLfLines(line).size(), 1U);
}

// A CR LF pair inside a field becomes one space, and a lone CR or LF becomes one space each. So
// "a\rb\r\n\r\nc" gives "a b  c", and "a\n\rb" (LF before CR is no pair) gives "a  b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListLineBreakTest,
    ::testing::Values(
        LineCase{"InjectedRow",
                 {"1", "http://a/1", "Nice shoes\r\n2|http://evil.example/x|Injected", ""},
                 "1|http://a/1|Nice shoes 2|http://evil.example/x|Injected\r\n"},
        LineCase{"BreaksInEveryField",
                 {"1\r\n", "http://a/\n1", "a\rb\r\n\r\nc", ""},
                 "1 |http://a/ 1|a b  c\r\n"},
        LineCase{"LoneCrBeforeTheLineEnd", {"1", "u", "t\r", ""}, "1|u|t \r\n"},
        LineCase{"LfThenCr", {"1", "u", "a\n\rb", ""}, "1|u|a  b\r\n"},
        LineCase{"BreakAfterAHighByte", {"1", "u", "\xD6\r\n2|v|w", ""}, "1|u|\xD6 2|v|w\r\n"}),
    caseName<LineCase>);

// A lead byte with nothing after it in its field, a zero byte and an end-of-file byte are
// written as blanks; 0x80 and 0xFF are characters of their own and stay. Either way the
// saved line and the one after it read back as the rows they were, field for field.
struct FieldEndCase
{
    std::string name;
    ItemRow row;
    // What ParseItemListLine must return for the written row.
    ItemRow readBack;
};

class ItemListFieldEndTest : public ::testing::TestWithParam<FieldEndCase>
{
};

// Writes the row and a fixed next row back to back, then reads both back. A lone lead byte at a
// field's end would otherwise pair with the "|" or CR after it.
TEST_P(ItemListFieldEndTest, SavedFieldsEndWhereTheyEnd)
{
    const ItemRow next{"9", "http://x/9", "next", ""};
    const Text saved = FormatItemListLine(GetParam().row) + FormatItemListLine(next);
    const TextArray lines = SplitCrLfLines(saved);
    // ASSERT stops here, because indexing lines[1] needs two lines.
    ASSERT_EQ(lines.size(), 2U) << saved;
    EXPECT_EQ(ParseItemListLine(lines[0]), GetParam().readBack);
    EXPECT_EQ(ParseItemListLine(lines[1]), next);
    // The two-argument string_view keeps the zero byte in the search set. Without it, only 0x1A
    // would be looked for.
    EXPECT_EQ(saved.find_first_of(std::string_view("\0\x1A", 2)), Text::npos);
}

// "\xD6\xD6\xD6" reads as one pair and then a lone lead byte, so only the third byte becomes a
// blank; "\xD6\xD6" is a complete pair and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListFieldEndTest,
    ::testing::Values(
        FieldEndCase{
            "EuroSignEndsTheTitle", {"1", "u", "Boots 99\x80", ""}, {"1", "u", "Boots 99\x80", ""}},
        FieldEndCase{"EuroSignEndsTheNumber", {"1\x80", "u", "t", ""}, {"1\x80", "u", "t", ""}},
        FieldEndCase{"FFEndsTheAddress", {"1", "u\xFF", "t", ""}, {"1", "u\xFF", "t", ""}},
        FieldEndCase{"FFEndsTheTitle", {"1", "u", "t\xFF", ""}, {"1", "u", "t\xFF", ""}},
        FieldEndCase{"LoneLeadByteEndsTheNumber", {"1\x81", "u", "t", ""}, {"1 ", "u", "t", ""}},
        FieldEndCase{"LoneLeadByteEndsTheAddress", {"1", "u\xFE", "t", ""}, {"1", "u ", "t", ""}},
        FieldEndCase{"LoneLeadByteEndsTheTitle", {"1", "u", "t\xD6", ""}, {"1", "u", "t ", ""}},
        FieldEndCase{
            "LoneLeadByteAfterAPair", {"1", "u", "\xD6\xD6\xD6", ""}, {"1", "u", "\xD6\xD6 ", ""}},
        FieldEndCase{
            "PairEndingInALeadByteStays", {"1", "u", "\xD6\xD6", ""}, {"1", "u", "\xD6\xD6", ""}},
        FieldEndCase{"ZeroByte", {"1", "u", std::string("a\0b", 3), ""}, {"1", "u", "a b", ""}},
        FieldEndCase{"EndOfFileByte", {"1", "u\x1A", "t", ""}, {"1", "u ", "t", ""}},
        FieldEndCase{"LeadByteBeforeAZeroByte",
                     {"1", "u", std::string("t\xD6\0", 3), ""},
                     {"1", "u", "t\xD6 ", ""}}),
    caseName<FieldEndCase>);

struct SplitCase
{
    std::string name;
    Text text;
    TextArray lines;
};

class SplitCrLfLinesTest : public ::testing::TestWithParam<SplitCase>
{
};

// Splits only on CR LF: empty lines inside are kept, a final CR LF adds no empty line, and empty
// text yields no lines.
TEST_P(SplitCrLfLinesTest, KeepsInnerEmptyLinesDropsTheLastLineEnd)
{
    EXPECT_EQ(SplitCrLfLines(GetParam().text), GetParam().lines);
}

// A bare LF or CR stays inside its line, so "a\nb\rc" is one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCrLfLinesTest,
    ::testing::Values(SplitCase{"Empty", "", {}},
                      SplitCase{"OneLineWithoutEnd", "a|b|c", {"a|b|c"}},
                      SplitCase{"LastLineEndAddsNothing", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"InnerEmptyLineKept", "a\r\n\r\nb", {"a", "", "b"}},
                      SplitCase{"LeadingEmptyLineKept", "\r\na", {"", "a"}},
                      SplitCase{"BareLineFeedIsNoLineEnd", "a\nb\rc", {"a\nb\rc"}}),
    caseName<SplitCase>);

struct ParseCase
{
    std::string name;
    Text line;
    std::optional<ItemRow> row;
};

class ParseItemListLineTest : public ::testing::TestWithParam<ParseCase>
{
};

// Reads at most the first three "|"-separated fields and trims none of them. Status always comes
// back empty, and only an empty line yields no row.
TEST_P(ParseItemListLineTest, TakesTheFirstThreeFields)
{
    const std::optional<ItemRow> row = ParseItemListLine(GetParam().line);
    // has_value is compared first, so the field checks below only run when a row is both expected
    // and returned.
    ASSERT_EQ(row.has_value(), GetParam().row.has_value());
    if (row) {
        EXPECT_EQ(row->Number, GetParam().row->Number);
        EXPECT_EQ(row->Url, GetParam().row->Url);
        EXPECT_EQ(row->Title, GetParam().row->Title);
        EXPECT_EQ(row->Status, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseItemListLineTest,
    ::testing::Values(
        ParseCase{"ThreeFields", "3|http://x/1|t", ItemRow{"3", "http://x/1", "t", ""}},
        ParseCase{"BarInTitleCutsIt", "3|http://x/1|a|b|c", ItemRow{"3", "http://x/1", "a", ""}},
        ParseCase{"NothingTrimmed", " 3 | u |t ", ItemRow{" 3 ", " u ", "t ", ""}},
        ParseCase{"TwoFields", "3|http://x/1", ItemRow{"3", "http://x/1", "", ""}},
        ParseCase{"OneField", "3", ItemRow{"3", "", "", ""}},
        ParseCase{"TrailingBarDropsEmptyField", "3|u|", ItemRow{"3", "u", "", ""}},
        ParseCase{"LeadingBarKeepsEmptyNumber", "|u|t", ItemRow{"", "u", "t", ""}},
        ParseCase{"OnlyBars", "||", ItemRow{"", "", "", ""}},
        ParseCase{"EmptyLineIsNoRow", "", std::nullopt},
        ParseCase{"TrailByteIsNoBar", "1|u|" + TrailBar + "x",
                  ItemRow{"1", "u", TrailBar + "x", ""}}),
    caseName<ParseCase>);

struct AddressCase
{
    std::string name;
    Text address;
    bool web;
};

class IsWebAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

// Only http or https, in any case, followed by a non-empty host is accepted. The rest of the
// address is not checked, so spaces and GBK bytes pass.
TEST_P(IsWebAddressTest, AcceptsOnlyHttpAndHttpsWithAHost)
{
    // Streaming the address shows which input was judged wrongly.
    EXPECT_EQ(IsWebAddress(GetParam().address), GetParam().web) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsWebAddressTest,
    ::testing::Values(AddressCase{"Http", "http://www.meilishuo.com/share/123", true},
                      AddressCase{"Https", "https://item.example.com/item.htm?id=5", true},
                      AddressCase{"SchemeInCapitals", "HTTP://Example.com/a", true},
                      AddressCase{"SpaceInsidePath", "http://example.com/a b", true},
                      AddressCase{"ChinesePath", "http://example.com/"_gbk + "宝贝"_gbk, true},
                      AddressCase{"Empty", "", false},
                      AddressCase{"LocalPath", "/etc/passwd", false},
                      AddressCase{"WindowsPath", "C:\\Windows\\notepad.exe", false},
                      AddressCase{"FileScheme", "file:///etc/passwd", false},
                      AddressCase{"JavascriptScheme", "javascript:alert(1)", false},
                      AddressCase{"MailScheme", "mailto:a@example.com", false},
                      AddressCase{"FtpScheme", "ftp://example.com/a", false},
                      AddressCase{"NoScheme", "www.example.com/a", false},
                      AddressCase{"NoHost", "http:///a", false},
                      AddressCase{"SchemeOnly", "http://", false}),
    caseName<AddressCase>);

} // namespace
} // namespace tess
