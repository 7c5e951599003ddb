/*
 * Checks how loadSettings builds Settings from a name-to-value lookup. With nothing set, every
 * field keeps its built-in default. A recognised TESSARINE_ variable that passes its format rules
 * replaces only its own field, while malformed or unknown variables leave the defaults in place.
 * Each case hands loadFrom a plain map instead of the process environment, so cases cannot leak
 * into one another. The last group runs the demo's settings script and checks the addresses it
 * gives against the defaults' paths and queries, and against pages a local testing::StandIn
 * serves.
 */
#include "cloner/service_interface.h"
#include "cloner/settings.h"
#include "platform/code_signature.h"
#include "testing/support/demo_environment.h"
#include "testing/support/standin.h"
#include "testing/support/update_archive.h"
#include "toolkit/qt_text.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace tess {
namespace {

using testing::Environment;

// Turns an Environment map into the lookup callback loadSettings takes, so a test gives only the
// variables it cares about.
Settings loadFrom(const Environment &environment)
{
    // The lambda holds the map by reference; the map is only read while this call runs.
    return loadSettings([&environment](const char *name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        // A name absent from the map is reported as std::nullopt, which is how an unset variable
        // reaches loadSettings here.
        if (found == environment.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

QString host(const Text &url)
{
    // The Text goes through toQString before parsing. An address without a host gives an empty
    // string, which fails the caller's endsWith or equality check.
    return QUrl(toQString(url)).host();
}

// Exactly seven '|'-separated parts, the count the page-table override takes. Part N becomes page
// N, so each expected value below can be read off its digit, and the malformed cases show that six
// or eight parts are refused.
constexpr const char *SevenPages =
    "http://a/1|http://a/2|http://a/3|http://a/4|http://a/5|http://a/6|http://a/7";

TEST(SettingsDefaults, EveryValueIsSetAndTheMakersAddressesUseTheReservedDomain)
{
    // An empty map means no override at all, so everything checked here is the built-in default.
    const Settings s = loadFrom({});
    for (const Text *value :
         {&s.ServiceBaseUrl, &s.ServiceRootUrl, &s.MarketplaceItemUrl, &s.MarketplaceMobileItemUrl,
          &s.MakerAdvertText, &s.MakerToolsAdvertText, &s.ServiceContactNumber, &s.PublisherKey}) {
        // Points at the fields so that one loop covers them all; an empty default among them fails
        // with the others still checked.
        EXPECT_FALSE(value->empty());
    }
    std::vector<Text> makerUrls = {s.SampleGoodsPictureUrl, s.NoticeUrl1, s.NoticeUrl2,
                                   s.MakerSiteUrl};
    // The whole page table joins the named addresses, so the host check reaches every maker page,
    // not just the fields with their own names.
    makerUrls.insert(makerUrls.end(), s.MakerPageUrls.begin(), s.MakerPageUrls.end());
    for (const Text &url : makerUrls) {
        // endsWith also lets subdomains of the reserved domain through; streaming url prints the
        // offending address when the check fails.
        EXPECT_TRUE(host(url).endsWith(QStringLiteral("example.com"))) << url;
    }
    EXPECT_EQ(host(s.ServiceBaseUrl), QStringLiteral("www.meilishuo.com"));
    EXPECT_EQ(host(s.ServiceRootUrl), QStringLiteral("meilishuo.com"));
    // The notice pages keep the shape their pages have.
    EXPECT_EQ(QUrl(toQString(s.NoticeUrl1)).path(), QStringLiteral("/w2/blogDetail.do"));
    // Only the paths are compared; the queries of the notice defaults are not pinned down here.
    EXPECT_EQ(QUrl(toQString(s.NoticeUrl2)).path(), QStringLiteral("/home.php"));
    // Sixty-four characters, the same length the override further down insists on for a key of hex
    // digits.
    EXPECT_EQ(s.PublisherKey.size(), 64U);
}

// The built-in key has no private half: nothing anybody signs verifies against it.
TEST(SettingsDefaults, BuiltInPublisherKeyVerifiesNothingATestSigned)
{
    // The signed program is written into a temporary folder that goes away with the QTemporaryDir
    // when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path program =
        std::filesystem::path(folder.path().toStdString()) / "rv_update.exe";
    testing::UpdateSigner signer;
    // signProgram returns the signed bytes, and they are written out in binary mode so that
    // nothing in them is altered on the way to disk.
    std::ofstream(program, std::ios::binary) << signer.signProgram("#!/bin/sh\nexit 0\n");
    // Verifying against the signer's own key first shows the file is properly signed, so the
    // failure on the next line can only come from the key.
    ASSERT_TRUE(signature::verifySignedFile(program, signer.publicKeyHex()));
    EXPECT_FALSE(signature::verifySignedFile(program, defaultSettings().PublisherKey));
}

// Pairs a variable name with a pointer to the Settings member it should set, so one parameterised
// test covers each text setting.
struct TextOverride
{
    const char *variable;
    // A pointer-to-member: s.*field reads, and expected.*field writes, that one member of any
    // Settings object.
    Text Settings::*field;
};

class SettingsTextOverride : public ::testing::TestWithParam<TextOverride>
{
};

TEST_P(SettingsTextOverride, WellFormedValueReplacesTheDefault)
{
    const TextOverride &c = GetParam();
    const Settings s = loadFrom({{c.variable, "http://127.0.0.1:8080/x"}});
    // The value used is a well-formed ASCII address, so none of the format rules tested further
    // down can reject it.
    EXPECT_EQ(s.*c.field, "http://127.0.0.1:8080/x");
    // Nothing else changes.
    Settings expected = defaultSettings();
    // expected is the default with only that field replaced. When c.field is one of the three
    // fields sampled below, the comparison still holds because expected carries the new value too.
    expected.*c.field = "http://127.0.0.1:8080/x";
    EXPECT_EQ(s.ServiceBaseUrl, expected.ServiceBaseUrl);
    EXPECT_EQ(s.NoticeUrl2, expected.NoticeUrl2);
    EXPECT_EQ(s.MakerAdvertText, expected.MakerAdvertText);
}

// PublisherKey and the page table are not in this list; their overrides follow their own format
// rules and are checked by their own tests.
INSTANTIATE_TEST_SUITE_P(
    EveryTextSetting, SettingsTextOverride,
    ::testing::Values(
        TextOverride{"TESSARINE_SERVICE_BASE_URL", &Settings::ServiceBaseUrl},
        TextOverride{"TESSARINE_SERVICE_ROOT_URL", &Settings::ServiceRootUrl},
        TextOverride{"TESSARINE_MARKETPLACE_ITEM_URL", &Settings::MarketplaceItemUrl},
        TextOverride{"TESSARINE_MARKETPLACE_MOBILE_ITEM_URL", &Settings::MarketplaceMobileItemUrl},
        TextOverride{"TESSARINE_SAMPLE_GOODS_PICTURE_URL", &Settings::SampleGoodsPictureUrl},
        TextOverride{"TESSARINE_NOTICE_URL1", &Settings::NoticeUrl1},
        TextOverride{"TESSARINE_NOTICE_URL2", &Settings::NoticeUrl2},
        TextOverride{"TESSARINE_MAKER_SITE_URL", &Settings::MakerSiteUrl},
        TextOverride{"TESSARINE_MAKER_ADVERT_TEXT", &Settings::MakerAdvertText},
        TextOverride{"TESSARINE_MAKER_TOOLS_ADVERT_TEXT", &Settings::MakerToolsAdvertText},
        TextOverride{"TESSARINE_SERVICE_CONTACT_NUMBER", &Settings::ServiceContactNumber}),
    [](const ::testing::TestParamInfo<TextOverride> &info) {
        // Drops the shared prefix for the test name, so TESSARINE_NOTICE_URL1 runs as
        // EveryTextSetting/SettingsTextOverride.WellFormedValueReplacesTheDefault/NOTICE_URL1.
        return std::string(info.param.variable).substr(std::string_view("TESSARINE_").size());
    });

TEST(SettingsOverride, Utf8ValueIsHeldAsGbk)
{
    // "新广告" in UTF-8 becomes its GBK bytes.
    const Settings s =
        loadFrom({{"TESSARINE_MAKER_ADVERT_TEXT", "\xE6\x96\xB0\xE5\xB9\xBF\xE5\x91\x8A"}});
    // Nine UTF-8 bytes (three characters of three bytes each) come out as six bytes (two per
    // character), so the stored form is converted and not copied.
    EXPECT_EQ(s.MakerAdvertText, "\xD0\xC2\xB9\xE3\xB8\xE6");
}

TEST(SettingsOverride, SevenPageAddressesReplaceTheTable)
{
    const Settings s = loadFrom({{"TESSARINE_MAKER_PAGE_URLS", SevenPages}});
    // makerPageUrl follows the list order: ForumBoard is the first part, Tool4 the fifth, HelpPage
    // the sixth and ProductPage the seventh, which leaves Tool1 to Tool3 at parts two to four.
    EXPECT_EQ(s.makerPageUrl(MakerPage::ForumBoard), "http://a/1");
    EXPECT_EQ(s.makerPageUrl(MakerPage::Tool4), "http://a/5");
    EXPECT_EQ(s.makerPageUrl(MakerPage::HelpPage), "http://a/6");
    EXPECT_EQ(s.makerPageUrl(MakerPage::ProductPage), "http://a/7");
}

TEST(SettingsOverride, PublisherKeyOfSixtyFourHexDigitsIsTakenInLowerCase)
{
    // Sixty-four upper-case hex digits are accepted and folded to lower case, as the next line
    // shows.
    const std::string key(64, 'A');
    const Settings s = loadFrom({{"TESSARINE_PUBLISHER_KEY", key}});
    EXPECT_EQ(s.PublisherKey, std::string(64, 'a'));
}

// what names the case and becomes the test's name. value is a std::string so that a case can hold
// a built string such as a 63-character key.
struct Malformed
{
    const char *what;
    const char *variable;
    std::string value;
};

class SettingsMalformedOverride : public ::testing::TestWithParam<Malformed>
{
};

TEST_P(SettingsMalformedOverride, IsIgnoredAndTheDefaultKept)
{
    const Malformed &c = GetParam();
    // Each case sets a single variable.
    const Settings s = loadFrom({{c.variable, c.value}});
    const Settings d = defaultSettings();
    // All four fields that any case targets are compared, so a bad value can neither take effect
    // nor disturb another setting.
    EXPECT_EQ(s.MakerSiteUrl, d.MakerSiteUrl);
    EXPECT_EQ(s.MakerPageUrls, d.MakerPageUrls);
    EXPECT_EQ(s.PublisherKey, d.PublisherKey);
    EXPECT_EQ(s.MakerAdvertText, d.MakerAdvertText);
}

// A page list must split into exactly seven non-empty parts. Six, eight, an empty middle part and
// a trailing '|' (which leaves an empty eighth part) all fail. A key needs 64 hex digits: 63 'a's
// fail on length, and 63 'a's plus 'g' have the length but hold a non-hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsMalformedOverride,
    ::testing::Values(
        Malformed{"empty", "TESSARINE_MAKER_SITE_URL", ""},
        Malformed{"invalid UTF-8", "TESSARINE_MAKER_SITE_URL", "http://x/\xFF\xFE"},
        Malformed{"line break", "TESSARINE_MAKER_SITE_URL", "http://x/\r\nX-Injected: 1"},
        Malformed{"not in GBK", "TESSARINE_MAKER_ADVERT_TEXT", "ad \xF0\x9F\x98\x80"},
        Malformed{"six pages", "TESSARINE_MAKER_PAGE_URLS", "a|b|c|d|e|f"},
        Malformed{"eight pages", "TESSARINE_MAKER_PAGE_URLS", "a|b|c|d|e|f|g|h"},
        Malformed{"trailing separator", "TESSARINE_MAKER_PAGE_URLS", "a|b|c|d|e|f|g|"},
        Malformed{"empty page", "TESSARINE_MAKER_PAGE_URLS", "a|b||d|e|f|g"},
        Malformed{"short key", "TESSARINE_PUBLISHER_KEY", std::string(63, 'a')},
        Malformed{"not hex", "TESSARINE_PUBLISHER_KEY", std::string(63, 'a') + "g"}),
    [](const ::testing::TestParamInfo<Malformed> &info) {
        std::string name = info.param.what;
        for (char &c : name) {
            // gtest names take only letters, digits and underscores, so "invalid UTF-8" becomes
            // invalid_UTF_8. The cast to unsigned char keeps isalnum defined for bytes above 127.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(SettingsOverride, UnknownVariablesChangeNothing)
{
    // These names are close to real ones (a shorter service name, a third notice address) but
    // match none. The fields they resemble stay at their defaults.
    const Settings s =
        loadFrom({{"TESSARINE_SERVICE_URL", "http://127.0.0.1/"}, {"TESSARINE_NOTICE_URL3", "x"}});
    const Settings d = defaultSettings();
    EXPECT_EQ(s.ServiceBaseUrl, d.ServiceBaseUrl);
    EXPECT_EQ(s.ServiceRootUrl, d.ServiceRootUrl);
    EXPECT_EQ(s.NoticeUrl1, d.NoticeUrl1);
}

// The environment that scripts/standin_settings.sh (the demo's) gives the program for a
// stand-in service on `base`: its TESSARINE_ variables.
Environment standInEnvironment(const std::string &base)
{
    QString error;
    // demoEnvironment runs the script from the source tree; on failure it gives no environment and
    // fills error.
    auto environment = testing::demoEnvironment(TESSARINE_SOURCE_DIR, base, &error);
    if (!environment) {
        ADD_FAILURE() << "the script failed: " << error.toStdString();
        // ADD_FAILURE marks the test as failed but lets it go on. The empty map then loads the
        // defaults, whose hosts fail the checks that follow instead of crashing.
        return {};
    }
    return *environment;
}

TEST(SettingsForTheStandIn, EveryAddressPointsAtTheStandInInTheFormOfItsDefault)
{
    // Nothing in this test connects to the port; it only has to show up in every address the
    // script writes.
    const Settings s = loadFrom(standInEnvironment("http://127.0.0.1:4711"));
    const Settings d = defaultSettings();
    // The entries hold references into s and d, which live until the end of the test, so no value
    // is copied.
    const struct
    {
        const char *name;
        const Text &value, &builtIn;
    } addresses[] = {
        {"ServiceBaseUrl", s.ServiceBaseUrl, d.ServiceBaseUrl},
        {"ServiceRootUrl", s.ServiceRootUrl, d.ServiceRootUrl},
        {"MarketplaceItemUrl", s.MarketplaceItemUrl, d.MarketplaceItemUrl},
        {"MarketplaceMobileItemUrl", s.MarketplaceMobileItemUrl, d.MarketplaceMobileItemUrl},
        {"SampleGoodsPictureUrl", s.SampleGoodsPictureUrl, d.SampleGoodsPictureUrl},
        {"NoticeUrl1", s.NoticeUrl1, d.NoticeUrl1},
        {"NoticeUrl2", s.NoticeUrl2, d.NoticeUrl2},
        {"MakerSiteUrl", s.MakerSiteUrl, d.MakerSiteUrl},
        {"ForumBoard", s.makerPageUrl(MakerPage::ForumBoard),
         d.makerPageUrl(MakerPage::ForumBoard)},
        {"Tool1", s.makerPageUrl(MakerPage::Tool1), d.makerPageUrl(MakerPage::Tool1)},
        {"Tool2", s.makerPageUrl(MakerPage::Tool2), d.makerPageUrl(MakerPage::Tool2)},
        {"Tool3", s.makerPageUrl(MakerPage::Tool3), d.makerPageUrl(MakerPage::Tool3)},
        {"Tool4", s.makerPageUrl(MakerPage::Tool4), d.makerPageUrl(MakerPage::Tool4)},
        {"HelpPage", s.makerPageUrl(MakerPage::HelpPage), d.makerPageUrl(MakerPage::HelpPage)},
        {"ProductPage", s.makerPageUrl(MakerPage::ProductPage),
         d.makerPageUrl(MakerPage::ProductPage)},
    };
    for (const auto &address : addresses) {
        // The loop body is shared by every entry, so the trace names the one that failed.
        SCOPED_TRACE(address.name);
        const QUrl url(toQString(address.value));
        const QUrl builtIn(toQString(address.builtIn));
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1")) << address.value;
        // Every address, page-table entries included, must carry both the host and the port.
        EXPECT_EQ(url.port(), 4711);
        // Same path, query and trailing "/" as the built-in value, so what the program
        // appends lands where it would on the real servers.
        EXPECT_EQ(url.path(), builtIn.path());
        // A built-in default without a query gives an empty string here, so an address the script
        // gave a query would fail.
        EXPECT_EQ(url.query(), builtIn.query());
    }
    // The parts the program appends itself are not in the settings a second time.
    EXPECT_EQ(s.MarketplaceItemUrl + Text(service::ItemPagePath) + "42",
              "http://127.0.0.1:4711/item.htm?id=42");
    // The mobile item wraps the id between a prefix and a suffix, so base plus prefix, 42 and
    // suffix must give exactly i42.htm after the base.
    EXPECT_EQ(s.MarketplaceMobileItemUrl + Text(service::MobileItemPrefix) + "42" +
                  Text(service::MobileItemSuffix),
              "http://127.0.0.1:4711/i42.htm");
    EXPECT_EQ(s.ServiceBaseUrl + Text(service::SharePath) + "7", "http://127.0.0.1:4711/share/7");
}

// The maker's pages the demo links to are there on the stand-in: the links and the help tab
// show a page of its own, not the browser's "not found".
TEST(SettingsForTheStandIn, EveryMakerPageIsAPageOfTheStandIn)
{
    // The StandIn is started first, and its base URL feeds the script, so every address names this
    // StandIn's own port.
    const testing::StandIn standIn;
    const Settings s = loadFrom(standInEnvironment(standIn.baseUrl()));
    std::vector<Text> addresses(s.MakerPageUrls.begin(), s.MakerPageUrls.end());
    // The site's own address is checked along with the seven pages.
    addresses.push_back(s.MakerSiteUrl);
    for (const Text &address : addresses) {
        SCOPED_TRACE(address);
        const QUrl url(toQString(address));
        // ASSERT_EQ ends the whole test on the first wrong port, since a request to another port
        // would say nothing about this StandIn.
        ASSERT_EQ(url.port(), standIn.port());
        // The site's address has no path: a browser asks for "/".
        const QString path = url.path(QUrl::FullyEncoded);
        const testing::RawResponse page =
            testing::get(standIn.port(), path.isEmpty() ? std::string("/") : path.toStdString());
        EXPECT_EQ(page.status, 200);
        // Requiring a <title> tells a real page apart from an empty body; the body is printed on
        // failure.
        EXPECT_NE(page.body.find("<title>"), std::string::npos) << page.body;
    }
}

} // namespace
} // namespace tess
