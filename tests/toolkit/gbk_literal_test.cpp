// Readable literals become the GBK bytes the program sends and shows.
#include "toolkit/gbk_literal.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

using namespace literals;

TEST(GbkLiteral, GivesTheGbkBytesOfTheText)
{
    EXPECT_EQ("设置账号"_gbk, "\xC9\xE8\xD6\xC3\xD5\xCB\xBA\xC5");
    EXPECT_EQ("克隆成功"_gbk, "\xBF\xCB\xC2\xA1\xB3\xC9\xB9\xA6");
    EXPECT_EQ("ascii 1-10 (x)"_gbk, "ascii 1-10 (x)");
    EXPECT_EQ(""_gbk, "");
}

TEST(GbkLiteral, ACharacterGbkCannotHoldBecomesAQuestionMark)
{
    EXPECT_EQ("a😀b"_gbk, "a?b");
}

} // namespace
} // namespace tess
