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
    ::testing::Values(EncodeCase{"", true, ""}, EncodeCase{"", false, ""},
                      EncodeCase{"azAZ09,-./", true, "azAZ09,-./"},
                      EncodeCase{" :?=&+_", true, "%20%3A%3F%3D%26%2B%5F"},
                      EncodeCase{"~*'!()%\"#;@[]\\^`{|}<>", true,
                                 "%7E%2A%27%21%28%29%25%22%23%3B%40%5B%5D%5C%5E%60%7B%7C%7D%3C%3E"},
                      EncodeCase{Zhong, true, "%E4%B8%AD"}, EncodeCase{"\t\n\r", true, "%09%0A%0D"},
                      EncodeCase{"a", false, "%61"}, EncodeCase{"a/1", false, "%61%2F%31"},
                      EncodeCase{"http://x.cn/a b", true, "http%3A//x.cn/a%20b"},
                      // A GBK byte that begins no character is sent as "?".
                      EncodeCase{"x\xD6", true, "x%3F"}, EncodeCase{"a\0b"s, true, "a"}));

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
        UnescapeCase{"", ""}, UnescapeCase{"plain", "plain"}, UnescapeCase{"\\u7f8e\\u4e3d", MeiLi},
        UnescapeCase{"\\u7F8E\\u4E3D!", MeiLi + "!"}, UnescapeCase{MeiLi, MeiLi},
        // JSON's escaped slash, quote and backslash.
        UnescapeCase{"a\\/b\\\"c\\\\d", "a/b\"c\\d"}, UnescapeCase{"a\\tb\\nc", "a\tb\nc"},
        UnescapeCase{"\\b\\f\\v\\r", "\b\f\v\r"}, UnescapeCase{"\\x41\\x4a\\101\\7", "AJA\x07"},
        UnescapeCase{"\\q\\8", "q8"}, UnescapeCase{"\\xZ1", "xZ1"}, UnescapeCase{"\\0", ""},
        // Line ends and apostrophes.
        UnescapeCase{"a\r\nb", "a\r\nb"}, UnescapeCase{"\ra", "a"}, UnescapeCase{"\r\na", "\r\na"},
        UnescapeCase{"a\nb", ""}, UnescapeCase{"a\rb", ""}, UnescapeCase{"\r\r", ""},
        UnescapeCase{"it's", "it's"}, UnescapeCase{"x" + RightQuote + "y", "x'y"},
        UnescapeCase{"{$}", "\r\n"},
        // A backslash at the end would escape the closing quote.
        UnescapeCase{"abc\\", ""}, UnescapeCase{"abc\\\\", "abc\\"},
        // unescape applies to the whole text.
        UnescapeCase{"50%25", "50%"}, UnescapeCase{"%41%u4e2d", "A" + Zhong},
        UnescapeCase{"100%", "100%"}, UnescapeCase{"%zz%u12", "%zz%u12"},
        UnescapeCase{"\\U0041", "U0041"},
        // Characters GBK cannot hold, a surrogate pair and a lone surrogate.
        UnescapeCase{"\\ud55c!", "?!"}, UnescapeCase{"\\ud83d\\ude00.", "?."},
        UnescapeCase{"\\ud83d.", "?."},
        // A decoded zero ends the text.
        UnescapeCase{"ab%00cd", "ab"}));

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
