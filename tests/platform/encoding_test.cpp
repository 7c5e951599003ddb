/*
 * Checks encoding::convertAllOrNothing, which converts a byte string from one named character set
 * to another and gives either the whole converted text or an empty ByteArray. Each table row gives
 * the input, the source and target sets and the expected bytes. Every row that expects an empty
 * output is a conversion that must be refused as a whole, not cut short. A separate test applies
 * the same rule to one large page.
 */
#include "platform/encoding.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct ConversionCase
{
    const char *name;
    ByteArray input;
    const char *from;
    const char *to;
    ByteArray output;
};

// gtest calls this to name a parameter in its messages, so a failure prints the case name and not
// the raw bytes of input and output.
void PrintTo(const ConversionCase &c, std::ostream *out)
{
    *out << c.name;
}

class AllOrNothing : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(AllOrNothing, ConvertsEverythingOrGivesNothing)
{
    const ConversionCase &c = GetParam();
    EXPECT_EQ(encoding::convertAllOrNothing(c.input, c.from, c.to), c.output);
}

// The lambda turns each case's name into the test's suffix, so gtest needs the names to be unique
// and made of letters and digits only. ZeroBytesKept builds its bytes with an explicit length of
// 3, so the zero in the middle is part of both input and expected output.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllOrNothing,
    ::testing::Values(ConversionCase{"Ascii", "130|1|a/", "UTF-8", "GBK", "130|1|a/"},
                      ConversionCase{"Chinese", "开始喽130结束喽", "UTF-8", "GBK",
                                     "\xBF\xAA\xCA\xBC\xE0\xB6"
                                     "130\xBD\xE1\xCA\xF8\xE0\xB6"},
                      ConversionCase{"Empty", "", "UTF-8", "GBK", ""},
                      ConversionCase{"InvalidByte",
                                     "abc\xFF"
                                     "def",
                                     "UTF-8", "GBK", ""},
                      ConversionCase{"CutOffAtTheEnd", "abc\xE5\xBC", "UTF-8", "GBK", ""},
                      ConversionCase{"Overlong", "\xC0\xAF", "UTF-8", "GBK", ""},
                      ConversionCase{"NoGbkForm", "ok \xF0\x9F\x98\x80 ok", "UTF-8", "GBK", ""},
                      ConversionCase{"ZeroBytesKept", ByteArray("a\0b", 3), "UTF-8", "GBK",
                                     ByteArray("a\0b", 3)},
                      ConversionCase{"GbkToUtf8", "\xD6\xD0\xCE\xC4", "GBK", "UTF-8", "中文"},
                      ConversionCase{"UnknownCharacterSet", "abc", "UTF-8", "NO-SUCH-SET", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AllOrNothingLarge, ConvertsPagesOfAnySize)
{
    std::string utf8;
    // 200000 repeats of one character, each two bytes in GBK, give the 400000 bytes asserted
    // below.
    for (int i = 0; i < 200000; ++i) {
        utf8 += "说";
    }
    const ByteArray gbk = encoding::convertAllOrNothing(utf8, "UTF-8", "GBK");
    ASSERT_EQ(gbk.size(), 400000U);
    EXPECT_EQ(gbk.substr(0, 2), "\xCB\xB5");
    // One invalid byte at the very end must discard all 400000 bytes converted before it.
    utf8 += "\x80";
    EXPECT_EQ(encoding::convertAllOrNothing(utf8, "UTF-8", "GBK"), "");
}

} // namespace
} // namespace tess
