// Labels: threaded
#include "toolkit/conversions.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace tess {
namespace {

using namespace std::string_literals;

// 中文 in GBK and UTF-8.
const Text ZhongWenGbk = "\xD6\xD0\xCE\xC4";
const Text ZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
// 體國學 in Big5, in GBK (traditional forms) and 体国学 in GBK.
const Text TraditionalBig5 = "\xC5\xE9\xB0\xEA\xBE\xC7";
const Text TraditionalGbk = "\xF3\x77\x87\xF8\x8C\x57";
const Text SimplifiedGbk = "\xCC\xE5\xB9\xFA\xD1\xA7";

TEST(ConversionsTest, EmptyTextGivesEmptyResults)
{
    EXPECT_EQ(MultiByteToUtf16(""), "\0\0"s);
    EXPECT_EQ(MultiByteToUtf16("", 936), "\0\0"s);
    EXPECT_EQ(Utf8ToGbk(""), "");
    EXPECT_EQ(GbkToUtf8(""), "");
    EXPECT_EQ(Big5ToGbk(""), "");
    EXPECT_EQ(TraditionalToSimplified(""), "");
    EXPECT_EQ(Big5ToGbkSimplified(""), "");
    EXPECT_EQ(Utf16ToMultiByte(""), "");
}

TEST(ConversionsTest, AsciiPassesEveryConversionUnchanged)
{
    const Text ascii = "GET /x?a=1&b=2 HTTP/1.1\r\n\t~`!@#$%^*()_+{}|:\"<>?";
    EXPECT_EQ(Utf8ToGbk(ascii), ascii);
    EXPECT_EQ(GbkToUtf8(ascii), ascii);
    EXPECT_EQ(Big5ToGbk(ascii), ascii);
    EXPECT_EQ(TraditionalToSimplified(ascii), ascii);
    EXPECT_EQ(Big5ToGbkSimplified(ascii), ascii);
    for (const int codePage : {0, 936, 950, 65001}) {
        EXPECT_EQ(Utf16ToMultiByte(MultiByteToUtf16(ascii, codePage), codePage), ascii) << codePage;
    }
}

TEST(ConversionsTest, ConvertsBetweenUtf8AndGbk)
{
    EXPECT_EQ(Utf8ToGbk(ZhongWenUtf8), ZhongWenGbk);
    EXPECT_EQ(GbkToUtf8(ZhongWenGbk), ZhongWenUtf8);
    EXPECT_EQ(Utf8ToGbk("a" + ZhongWenUtf8 + "b"), "a" + ZhongWenGbk + "b");
}

TEST(ConversionsTest, Utf16ArrayHoldsTheZeroUnit)
{
    // Two GBK characters: 2 * (2 + 1) bytes, the last two zero.
    EXPECT_EQ(MultiByteToUtf16(ZhongWenGbk, 936), "\x2D\x4E\x87\x65\0\0"s);
    EXPECT_EQ(MultiByteToUtf16(ZhongWenUtf8), "\x2D\x4E\x87\x65\0\0"s);
    EXPECT_EQ(MultiByteToUtf16("A\xF0\x9F\x98\x80"), "A\0\x3D\xD8\x00\xDE\0\0"s);
    // Default code page of the way back: the ANSI code page, GBK.
    EXPECT_EQ(Utf16ToMultiByte("\x2D\x4E\x87\x65\0\0"s), ZhongWenGbk);
    EXPECT_EQ(Utf16ToMultiByte("\x2D\x4E\x87\x65\0\0"s, 65001), ZhongWenUtf8);
    EXPECT_EQ(Utf16ToMultiByte("\x2D\x4E\x87\x65\0\0"s, 950), "\xA4\xA4\xA4\xE5");
}

TEST(ConversionsTest, Utf16EndsAtTheFirstZeroUnit)
{
    EXPECT_EQ(Utf16ToMultiByte("a\0\0\0b\0\0\0"s), "a");
    // Without a zero unit the array's end ends it; an odd last byte is no unit.
    EXPECT_EQ(Utf16ToMultiByte("a\0b\0"s), "ab");
    EXPECT_EQ(Utf16ToMultiByte("a\0b"s), "a");
}

TEST(ConversionsTest, UnknownCodePageGivesEmptyResults)
{
    EXPECT_EQ(MultiByteToUtf16("abc", 1252), "");
    EXPECT_EQ(MultiByteToUtf16("", 12345), "");
    EXPECT_EQ(Utf16ToMultiByte("a\0\0\0"s, 437), "");
}

TEST(ConversionsTest, CharactersGbkCannotHoldBecomeQuestionMarks)
{
    // Hangul 한 (ED 95 9C) and an emoji, with text behind each.
    EXPECT_EQ(Utf8ToGbk("\xED\x95\x9C"
                        "a\xF0\x9F\x98\x80"
                        "b"),
              "?a?b");
    // Big5 A1 45 is U+2027, which GBK lacks.
    EXPECT_EQ(Big5ToGbk("\xA1\x45"
                        "A\xA4\xA4"),
              "?A\xD6\xD0");
    EXPECT_EQ(Utf16ToMultiByte("\x5C\xD5\0\0"s, 936), "?");
}

TEST(ConversionsTest, InvalidInputIsReplacedNotRejected)
{
    const Text fromBadUtf8 = Utf8ToGbk("a\xFF"
                                       "b");
    EXPECT_EQ(fromBadUtf8.front(), 'a');
    EXPECT_EQ(fromBadUtf8.back(), 'b');
    EXPECT_GT(fromBadUtf8.size(), 2u);
    EXPECT_EQ(GbkToUtf8("x\xD6"), "x?");
}

TEST(ConversionsTest, Big5KeepsTraditionalUnlessSimplified)
{
    EXPECT_EQ(Big5ToGbk(TraditionalBig5), TraditionalGbk);
    EXPECT_EQ(Big5ToGbkSimplified(TraditionalBig5), SimplifiedGbk);
    EXPECT_EQ(TraditionalToSimplified(TraditionalGbk), SimplifiedGbk);
    // Characters without another form are kept, ASCII around them too.
    EXPECT_EQ(Big5ToGbkSimplified("<\xA4\xA4\xC5\xE9>"), "<\xD6\xD0\xCC\xE5>");
    EXPECT_EQ(TraditionalToSimplified(SimplifiedGbk + ZhongWenGbk), SimplifiedGbk + ZhongWenGbk);
}

// "AA A1" is a pair of GBK's user-defined area; 美丽说杂志 follows it.
TEST(ConversionsTest, UserDefinedPairKeepsTheTextBehindIt)
{
    const Text gbk = "\xAA\xA1\xC3\xC0\xC0\xF6\xCB\xB5\xD4\xD3\xD6\xBE";
    const Text utf8 = "\xEE\x80\x80\xE7\xBE\x8E\xE4\xB8\xBD\xE8\xAF\xB4\xE6\x9D\x82\xE5\xBF\x97";
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    EXPECT_EQ(Utf16ToMultiByte(MultiByteToUtf16(gbk, 936), 936), gbk);
    EXPECT_EQ(TraditionalToSimplified(gbk), gbk);
}

TEST(ConversionsTest, UnmappedPairsAreOneQuestionMarkEach)
{
    // GBK A2 E3 and Big5 A3 C0 are pairs their code pages leave unmapped.
    EXPECT_EQ(GbkToUtf8("\xA2\xE3\xD6\xD0"), "?" + ZhongWenUtf8.substr(0, 3));
    EXPECT_EQ(Big5ToGbk("\xA3\xC0\xA4\xA4"), "?\xD6\xD0");
    EXPECT_EQ(Big5ToGbkSimplified("\xA3\xC0\xC5\xE9"), "?\xCC\xE5");
}

struct SimplifyCase
{
    const char *name;
    Text gbk;
    Text simplified;
};

class TraditionalToSimplifiedTest : public ::testing::TestWithParam<SimplifyCase>
{
};

TEST_P(TraditionalToSimplifiedTest, KeepsWhatGbkCannotHoldAndTheLength)
{
    const SimplifyCase &c = GetParam();
    const Text result = TraditionalToSimplified(c.gbk);
    EXPECT_EQ(result, c.simplified);
    EXPECT_EQ(result.size(), c.gbk.size());
}

// 倲 (82 94) simplifies to U+3448 and 俓 (82 5C) to U+201F9, neither of which GBK holds:
// both stay, while 體 (F3 77) beside them becomes 体 (CC E5). Bytes that are no
// character, and pairs GBK leaves unmapped, stay byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraditionalToSimplifiedTest,
    ::testing::Values(SimplifyCase{"Simplified", TraditionalGbk, SimplifiedGbk},
                      SimplifyCase{"FormOutsideGbkIsKept", "\x82\x94\xF3\x77", "\x82\x94\xCC\xE5"},
                      SimplifyCase{"NonBmpFormIsKept", "a\x82\x5C\xF3\x77z", "a\x82\x5C\xCC\xE5z"},
                      SimplifyCase{"UnmappedPairIsKept", "\xA2\xE3\xF3\x77", "\xA2\xE3\xCC\xE5"},
                      SimplifyCase{"UserDefinedPairIsKept", "\xAA\xA1\xF3\x77", "\xAA\xA1\xCC\xE5"},
                      SimplifyCase{"StrayBytesAreKept", "\xFF\x81 \xF3\x77\xD6",
                                   "\xFF\x81 \xCC\xE5\xD6"},
                      SimplifyCase{"EuroSign", "\x80\xF3\x77", "\x80\xCC\xE5"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConversionsTest, InputEndsAtItsFirstZeroByte)
{
    EXPECT_EQ(Utf8ToGbk(ZhongWenUtf8 + "\0tail"s), ZhongWenGbk);
    EXPECT_EQ(GbkToUtf8(ZhongWenGbk + "\0tail"s), ZhongWenUtf8);
    EXPECT_EQ(Big5ToGbk("\xA4\xA4\0\xA4\xA4"s), "\xD6\xD0");
    EXPECT_EQ(TraditionalToSimplified(TraditionalGbk + "\0x"s), SimplifiedGbk);
    EXPECT_EQ(MultiByteToUtf16("a\0b"s), "a\0\0\0"s);
}

TEST(ConversionsTest, BufferHelpers)
{
    EXPECT_EQ(ZeroBytes(3), "\0\0\0"s);
    EXPECT_EQ(ZeroBytes(0), "");
    EXPECT_EQ(ZeroBytes(-4), "");
    EXPECT_EQ(SpaceText(2), "  ");
    EXPECT_EQ(SpaceText(0), "");
    EXPECT_EQ(SpaceText(-1), "");
}

// Clone threads convert answers while the user-interface thread does too.
TEST(ConversionsTest, ThreadsConvertAtTheSameTime)
{
    constexpr int threadCount = 4;
    std::vector<int> wrong(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 50; ++i) {
                wrong[t] += Big5ToGbkSimplified(TraditionalBig5) != SimplifiedGbk;
                wrong[t] += Utf8ToGbk(ZhongWenUtf8) != ZhongWenGbk;
                wrong[t] += GbkToUtf8(ZhongWenGbk) != ZhongWenUtf8;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threadCount, 0));
}

} // namespace
} // namespace tess
