// The texts the notification area shows: GBK fields as the shell reads them.
#include "platform/tray_shell.h"

#include <gtest/gtest.h>
#include <string>

namespace tess {
namespace {

struct ShellTextCase
{
    const char *name;
    std::string field;
    const char16_t *shown;
};

void PrintTo(const ShellTextCase &c, std::ostream *out)
{
    *out << c.name;
}

class ShellTextTest : public ::testing::TestWithParam<ShellTextCase>
{
};

TEST_P(ShellTextTest, ShowsTheFieldsCharacters)
{
    EXPECT_EQ(tray::shellText(GetParam().field), QString::fromUtf16(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellTextTest,
    ::testing::Values(
        ShellTextCase{"Ascii", "tip", u"tip"},
        ShellTextCase{"Chinese", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        // 0x80 is the euro sign, a character of its own, even as the field's last byte.
        ShellTextCase{"EuroSignLast", "Boots 99\x80", u"Boots 99\u20AC"},
        ShellTextCase{"FFLast", "a\xFF", u"a?"},
        // A lead byte whose second half the field's end cut off is left out.
        ShellTextCase{"LeadByteCutOff", "tip\xD6", u"tip"},
        ShellTextCase{"LeadByteCutOffAfterAPair", "\xD6\xD0\xD6", u"\u4E2D"},
        ShellTextCase{"ZeroByteEndsTheField", std::string("ab\0\x80", 4), u"ab"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tess
