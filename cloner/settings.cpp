/*
 * Builds the program's settings. It starts from the built-in defaults and then takes each
 * TESSARINE_ variable that the lookup returns, but only when the value passes its checks. Every
 * text override goes through overrideText, which converts the UTF-8 value to GBK and drops it on
 * any failure, so the default stays. The page list and the publisher key are first read into empty
 * texts and copied in only when their form is right. settings() loads once from the process
 * environment and keeps the result for the program's life.
 */
#include "cloner/settings.h"

#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>

namespace tess {

using namespace literals;

namespace {

// An outside value as GBK, or nullopt when it cannot be taken over unchanged.
std::optional<Text> toGbkValue(const std::string &utf8)
{
    // Empty counts as unset, so an empty variable can never blank a setting.
    if (utf8.empty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString string =
        decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    // The decoder's error flag rejects bytes that are not valid UTF-8 instead of taking their
    // replacement characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Control characters would end up in request lines and file names.
    if (std::any_of(string.cbegin(), string.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; })) {
        return std::nullopt;
    }
    Text value = fromQString(string);
    // Round trip: a character changed or lost on the way to GBK makes the texts differ, and the
    // value is refused.
    if (toQString(value) != string) {
        return std::nullopt; // a character GBK cannot hold
    }
    return value;
}

bool isPublisherKey(const Text &value)
{
    // Exactly 64 hexadecimal digits in either case; the caller lowercases an accepted key.
    return value.size() == 64 && std::all_of(value.cbegin(), value.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::optional<std::array<Text, MakerPageCount>> toPageUrls(const Text &value)
{
    const TextArray parts = text::split(value, "|");
    // Checking for a trailing bar rejects seven addresses followed by "|", whatever split makes of
    // the empty part after it.
    if (parts.size() != MakerPageCount || value.back() == '|') {
        return std::nullopt;
    }
    std::array<Text, MakerPageCount> urls;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        urls.at(i) = text::trim(parts.at(i));
        // A blank entry, such as the middle one of "a| |c", rejects the whole list and keeps all
        // seven defaults.
        if (urls.at(i).empty()) {
            return std::nullopt;
        }
    }
    return urls;
}

void overrideText(const EnvironmentLookup &lookup, const char *name, Text &setting)
{
    // An unset variable or a refused value leaves `setting` exactly as it was.
    if (const auto raw = lookup(name)) {
        if (auto value = toGbkValue(*raw)) {
            setting = std::move(*value);
        }
    }
}

} // namespace

Settings defaultSettings()
{
    Settings s;
    s.ServiceBaseUrl = "http://www.meilishuo.com";
    s.ServiceRootUrl = "http://meilishuo.com/";
    s.MarketplaceItemUrl = "http://item.taobao.com/";
    s.MarketplaceMobileItemUrl = "http://a.m.taobao.com/";
    // The maker's servers have no public counterpart: everything of the maker lives
    // under a reserved example domain.
    s.SampleGoodsPictureUrl = "http://img.example.com/tessarine/sample-goods.jpg";
    s.NoticeUrl1 = "http://blog.example.com/w2/blogDetail.do?hostID=1301&blogId=2013";
    s.NoticeUrl2 = "http://bbs.example.com/home.php?mod=space&uid=1301&do=blog&id=2013";
    s.MakerSiteUrl = "http://www.example.com";
    s.MakerPageUrls = {
        "http://bbs.example.com/forum-13-1.html",
        "http://www.example.com/tools/promotion.html",
        "http://www.example.com/tools/sharing.html",
        "http://www.example.com/tools/collecting.html",
        "http://www.example.com/tools/favourites.html",
        "http://www.example.com/tessarine/help.html",
        "http://www.example.com/tessarine/",
    };
    s.MakerAdvertText = "Corvanta出品 www.example.com"_gbk;
    s.MakerToolsAdvertText = "更多工具请访问 www.example.com/tools/"_gbk;
    s.ServiceContactNumber = "10001301";
    s.PublisherKey = "d6be5c3985a705e8962c7edcb2d8b8b35e4fceeb4cf1b2c74e3bed4196cf735f";
    return s;
}

Settings loadSettings(const EnvironmentLookup &lookup)
{
    Settings s = defaultSettings();
    overrideText(lookup, "TESSARINE_SERVICE_BASE_URL", s.ServiceBaseUrl);
    overrideText(lookup, "TESSARINE_SERVICE_ROOT_URL", s.ServiceRootUrl);
    overrideText(lookup, "TESSARINE_MARKETPLACE_ITEM_URL", s.MarketplaceItemUrl);
    overrideText(lookup, "TESSARINE_MARKETPLACE_MOBILE_ITEM_URL", s.MarketplaceMobileItemUrl);
    overrideText(lookup, "TESSARINE_SAMPLE_GOODS_PICTURE_URL", s.SampleGoodsPictureUrl);
    overrideText(lookup, "TESSARINE_NOTICE_URL1", s.NoticeUrl1);
    overrideText(lookup, "TESSARINE_NOTICE_URL2", s.NoticeUrl2);
    overrideText(lookup, "TESSARINE_MAKER_SITE_URL", s.MakerSiteUrl);
    overrideText(lookup, "TESSARINE_MAKER_ADVERT_TEXT", s.MakerAdvertText);
    overrideText(lookup, "TESSARINE_MAKER_TOOLS_ADVERT_TEXT", s.MakerToolsAdvertText);
    overrideText(lookup, "TESSARINE_SERVICE_CONTACT_NUMBER", s.ServiceContactNumber);

    // Read into an empty text, so the list replaces the defaults only when it converts and has the
    // seven-address form.
    Text pages;
    overrideText(lookup, "TESSARINE_MAKER_PAGE_URLS", pages);
    if (auto urls = toPageUrls(pages)) {
        s.MakerPageUrls = std::move(*urls);
    }
    Text key;
    overrideText(lookup, "TESSARINE_PUBLISHER_KEY", key);
    // An empty, short, long or non-hex key fails here and the default key stays.
    if (isPublisherKey(key)) {
        s.PublisherKey = text::toLower(key);
    }
    return s;
}

std::optional<std::string> processEnvironment(const char *name)
{
    // getenv gives null for an unset variable; a variable set to empty gives "", which toGbkValue
    // later refuses.
    const char *value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

const Settings &settings()
{
    // A function-local static: loaded at the first call only, so later changes to the environment
    // are not seen.
    static const Settings loaded = loadSettings(processEnvironment);
    return loaded;
}

} // namespace tess
