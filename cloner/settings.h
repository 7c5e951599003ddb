// The built-in values of the program that belong to no window: the service's and the
// marketplace's addresses, the maker's pages and adverts, and the updater's publisher
// key. Each has a default and can be replaced through its TESSARINE_ environment
// variable (UTF-8), which is how tests and the demo point the program at the local
// stand-in service. The wait clock reads TESSARINE_TIME_SCALE itself (platform/clock.h).
#pragma once

#include "platform/text.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tess {

// Indexes of `MakerPageUrls` entries, counted from 1 as the maker's page table does.
enum class MakerPage {
    ForumBoard = 1,
    Tool1 = 2,
    Tool2 = 3,
    Tool3 = 4,
    Tool4 = 5,
    HelpPage = 6,
    ProductPage = 7,
};
inline constexpr int MakerPageCount = 7;

struct Settings
{
    Text ServiceBaseUrl;
    Text ServiceRootUrl;
    Text MarketplaceItemUrl;
    Text MarketplaceMobileItemUrl;
    Text SampleGoodsPictureUrl;
    Text NoticeUrl1;
    Text NoticeUrl2;
    Text MakerSiteUrl;
    std::array<Text, MakerPageCount> MakerPageUrls;
    Text MakerAdvertText;
    Text MakerToolsAdvertText;
    Text ServiceContactNumber;
    // Ed25519 public key of the maker, 32 bytes as 64 hexadecimal digits.
    Text PublisherKey;

    // The entry of `MakerPageUrls` for `page`.
    const Text &makerPageUrl(MakerPage page) const
    {
        return MakerPageUrls.at(static_cast<std::size_t>(page) - 1);
    }
};

// Looks a variable up; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char *name)>;

// The built-in defaults.
Settings defaultSettings();

// The defaults with every well-formed override that `lookup` gives. A value that is
// empty, not valid UTF-8, holds a character GBK cannot hold or a control character, or
// does not have the form its setting needs (seven addresses for TESSARINE_MAKER_PAGE_URLS,
// 64 hexadecimal digits for TESSARINE_PUBLISHER_KEY) is ignored and the default kept.
Settings loadSettings(const EnvironmentLookup &lookup);

// The process environment's lookup.
std::optional<std::string> processEnvironment(const char *name);

// The program's settings, read from the process environment at the first call.
const Settings &settings();

} // namespace tess
