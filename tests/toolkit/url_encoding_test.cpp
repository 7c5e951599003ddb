#include "toolkit/url_encoding.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tess {
namespace {

using namespace std::string_literals;

// 中 in GBK; 美丽 in GBK; "’" in GBK.
const Text Zhong = "\xD6\xD0";
const Text MeiLi = "\xC3\xC0\xC0\xF6";
const Text RightQuote = "\xA1\xAF";

struct EncodeCase
{
    const char *name;
    Text text;
    bool keepSafe;
    Text encoded;
};

class UrlEncodeTest : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(UrlEncodeTest, PercentEncodesUtf8Bytes)
{
    EXPECT_EQ(UrlEncodeUtf8(GetParam().text, GetParam().keepSafe), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodeTest,
    ::testing::Values(EncodeCase{"EmptyKeepSafe", "", true, ""},
                      EncodeCase{"EmptyEncodeAll", "", false, ""},
                      EncodeCase{"SafeBytesPass", "azAZ09,-./", true, "azAZ09,-./"},
                      EncodeCase{"PunctuationEncoded", " :?=&+_", true, "%20%3A%3F%3D%26%2B%5F"},
                      EncodeCase{"OtherPunctuationEncoded", "~*'!()%\"#;@[]\\^`{|}<>", true,
                                 "%7E%2A%27%21%28%29%25%22%23%3B%40%5B%5D%5C%5E%60%7B%7C%7D%3C%3E"},
                      EncodeCase{"Chinese", Zhong, true, "%E4%B8%AD"},
                      EncodeCase{"ControlBytes", "\t\n\r", true, "%09%0A%0D"},
                      EncodeCase{"LetterEncodedWithoutFlag", "a", false, "%61"},
                      EncodeCase{"EverythingEncodedWithoutFlag", "a/1", false, "%61%2F%31"},
                      EncodeCase{"Address", "http://x.cn/a b", true, "http%3A//x.cn/a%20b"},
                      // A GBK byte that begins no character is sent as "?".
                      EncodeCase{"LeadByteAtEnd", "x\xD6", true, "x%3F"},
                      EncodeCase{"EndsAtZeroByte", "a\0b"s, true, "a"},
                      // A pair of GBK's user-defined area is its private-use character; a
                      // pair GBK does not map is one "?" and the text behind it follows.
                      EncodeCase{"UserDefinedPair", "\xAA\xA1/", true, "%EE%80%80/"},
                      EncodeCase{"UnmappedPair", "\xA2\xE3z", true, "%3Fz"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UrlEncodeTest, ProcessesPendingEventsWhileEncoding)
{
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_EQ(UrlEncodeUtf8("ab", true), "ab");
    EXPECT_TRUE(ran);
}

struct UnescapeCase
{
    const char *name;
    Text text;
    Text decoded;
};

class UnescapeJsonUnicodeTest : public ::testing::TestWithParam<UnescapeCase>
{
};

TEST_P(UnescapeJsonUnicodeTest, DecodesLikeTheScriptLiteral)
{
    EXPECT_EQ(UnescapeJsonUnicode(GetParam().text), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnescapeJsonUnicodeTest,
    ::testing::Values(
        UnescapeCase{"Empty", "", ""}, UnescapeCase{"Plain", "plain", "plain"},
        UnescapeCase{"UnicodeEscapes", "\\u7f8e\\u4e3d", MeiLi},
        UnescapeCase{"UpperHexDigits", "\\u7F8E\\u4E3D!", MeiLi + "!"},
        UnescapeCase{"GbkPassesThrough", MeiLi, MeiLi},
        // JSON's escaped slash, quote and backslash.
        UnescapeCase{"JsonEscapes", "a\\/b\\\"c\\\\d", "a/b\"c\\d"},
        UnescapeCase{"TabAndLineFeedEscapes", "a\\tb\\nc", "a\tb\nc"},
        UnescapeCase{"ControlEscapes", "\\b\\f\\v\\r", "\b\f\v\r"},
        UnescapeCase{"HexAndOctalEscapes", "\\x41\\x4a\\101\\7", "AJA\x07"},
        UnescapeCase{"IdentityEscapes", "\\q\\8", "q8"},
        UnescapeCase{"HexEscapeWithoutDigits", "\\xZ1", "xZ1"},
        UnescapeCase{"ZeroEndsText", "\\0", ""},
        // Line ends and apostrophes.
        UnescapeCase{"CrLfKept", "a\r\nb", "a\r\nb"}, UnescapeCase{"LeadingCrDropped", "\ra", "a"},
        UnescapeCase{"LeadingCrLfKept", "\r\na", "\r\na"},
        UnescapeCase{"LoneLineFeedFails", "a\nb", ""}, UnescapeCase{"LoneCrFails", "a\rb", ""},
        UnescapeCase{"SecondCrFails", "\r\r", ""}, UnescapeCase{"Apostrophe", "it's", "it's"},
        UnescapeCase{"RightQuoteBecomesApostrophe", "x" + RightQuote + "y", "x'y"},
        UnescapeCase{"PlaceholderBecomesCrLf", "{$}", "\r\n"},
        // A backslash at the end would escape the closing quote.
        UnescapeCase{"TrailingBackslashFails", "abc\\", ""},
        UnescapeCase{"EscapedBackslashAtEnd", "abc\\\\", "abc\\"},
        // unescape applies to the whole text.
        UnescapeCase{"PercentEscape", "50%25", "50%"},
        UnescapeCase{"PercentAndPercentU", "%41%u4e2d", "A" + Zhong},
        UnescapeCase{"LonePercent", "100%", "100%"},
        UnescapeCase{"InvalidPercentEscapes", "%zz%u12", "%zz%u12"},
        UnescapeCase{"UpperUIsNoEscape", "\\U0041", "U0041"},
        // Characters GBK cannot hold, a surrogate pair and a lone surrogate.
        UnescapeCase{"HangulBecomesQuestionMark", "\\ud55c!", "?!"},
        UnescapeCase{"SurrogatePairIsOneQuestionMark", "\\ud83d\\ude00.", "?."},
        UnescapeCase{"LoneSurrogate", "\\ud83d.", "?."},
        // A decoded zero ends the text.
        UnescapeCase{"DecodedZeroEndsText", "ab%00cd", "ab"},
        // Private-use characters of GBK's user-defined area come back as their pairs.
        UnescapeCase{"PrivateUseToUserDefinedPair", "\\ue000", "\xAA\xA1"},
        UnescapeCase{"UserDefinedPairBeforeEscape", "\xAA\xA1\\u4e2d", "\xAA\xA1" + Zhong}),
    [](const auto &info) { return std::string(info.param.name); });

// The framework's replacements step over two-byte characters: 81 5C holds a
// backslash as its second half and is no escape.
TEST(UnescapeJsonUnicodeTest, BackslashInsideACharacterIsNoEscape)
{
    EXPECT_EQ(UnescapeJsonUnicode("\x81\x5Cn"), "\x81\x5Cn");
}

// Bytes that are no GBK character must not let a quote end the script literal.
TEST(UnescapeJsonUnicodeTest, StrayQuoteBehindABrokenCharacterGivesEmpty)
{
    EXPECT_EQ(UnescapeJsonUnicode("a\x81';x='b"), "");
}

} // namespace
} // namespace tess
