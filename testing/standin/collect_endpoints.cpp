// A magazine's pages of shares, the share pages with their out-links, the out-links
// themselves and the marketplace's mobile item pages: everything a collection reads.
//
// Scenario section "collect" (every key may be left out):
//   "magazines": {"<group_id>": MAGAZINE, ...}, MAGAZINE being
//       "frames":  [["share id", ...], ...]  the share ids of each frame, counted over
//                  the pages (frame k of page p is entry p * 8 + k). The first frame past
//                  the list answers the end marker.
//       "endless": true   no frame ever holds the end marker (frames past the list are
//                  answered without shares).
//       "bodies":  {"<p * 8 + k>": "text"}  that frame answers exactly this text.
//       "padBytes": N     every frame answer carries N bytes of filler (at most 16 MiB).
//       "invalidUtf8": true  every frame answer carries bytes that are not UTF-8.
//       "delayMs": N      every frame is answered N ms late (at most 30000).
//     An unknown magazine answers the end marker at once.
//   "shares": {"<share id>": SHARE, ...}, SHARE being
//       "item":    "1001"  the marketplace item the share leads to; null: the out-link
//                  names no item id.
//       "title":   "UTF-8 title" of that item on the mobile page; null: the page has
//                  no title.
//       "outLink": false   the share page has no out-link.
//   "shareDelayMs": N  every share page is answered N ms late (at most 30000).
//   "generate": true  a share that "shares" does not name leads to the item of the same
//       id, titled "宝贝" + id (large magazines without a long scenario).
// Paths: /aj/getGoods/magazinePoster, /share/<id>, /outlink/<id>, /i<item>.htm (the
// mobile item pages: MarketplaceMobileItemUrl = base + "/"). Every magazine-page
// request is recorded as kind "frame": {"groupId", "page", "frame", "timestamp"}.
#include "testing/standin/service.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace tess::standin {

namespace {

constexpr const char *JsonType = "application/json; charset=utf-8";
constexpr const char *HtmlType = "text/html; charset=utf-8";
constexpr int FramesPerPage = 8;
constexpr long long MaximumPadBytes = 16LL * 1024 * 1024;
constexpr long long MaximumDelayMs = 30000;
constexpr const char *EndOfMagazine = R"({"status":0,"data":{"tInfo":[],"totalNum":0}})";
// A frame without shares that does not end the magazine.
constexpr const char *EndlessFrame = R"({"status":0,"data":{"tInfo":null,"totalNum":0}})";

long long numberParam(const httplib::Request &req, const char *name)
{
    try {
        return std::stoll(req.get_param_value(name));
    } catch (const std::exception &) {
        return -1;
    }
}

void delay(const Json &object, const char *key)
{
    const long long ms = std::clamp(object.value(key, 0LL), 0LL, MaximumDelayMs);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Json *member(const Json &object, const std::string &key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string frameAnswer(const Json &shares, const std::string &groupId)
{
    std::string json = R"({"status":0,"data":{"tInfo":[)";
    bool first = true;
    for (const Json &share : shares) {
        if (!share.is_string())
            continue;
        json += first ? "" : ",";
        first = false;
        json += R"({"twitter_id":")" + share.get<std::string>() +
                R"(","twitter_author_uid":"7001","twitter_goods_id":"0","group_id":")" + groupId +
                R"("})";
    }
    json += R"(],"totalNum":)" + std::to_string(shares.size()) + "}}";
    return json;
}

std::string magazineFrame(const Json &section, const std::string &groupId, long long index)
{
    const Json *magazines = member(section, "magazines");
    const Json *magazine = magazines != nullptr ? member(*magazines, groupId) : nullptr;
    if (magazine == nullptr || !magazine->is_object())
        return EndOfMagazine;
    delay(*magazine, "delayMs");
    if (const Json *bodies = member(*magazine, "bodies")) {
        if (const Json *body = member(*bodies, std::to_string(index)); body && body->is_string())
            return body->get<std::string>();
    }
    const Json *frames = member(*magazine, "frames");
    const bool endless = magazine->value("endless", false);
    std::string answer;
    if (frames != nullptr && frames->is_array() && index < static_cast<long long>(frames->size()))
        answer = frameAnswer((*frames)[static_cast<std::size_t>(index)], groupId);
    else if (endless)
        answer = EndlessFrame;
    else
        return EndOfMagazine;
    const long long pad = std::clamp(magazine->value("padBytes", 0LL), 0LL, MaximumPadBytes);
    if (pad > 0)
        answer += std::string(static_cast<std::size_t>(pad), ' ');
    if (magazine->value("invalidUtf8", false))
        answer.insert(answer.size() / 2, "\xFF\xFE\xC3");
    return answer;
}

// The share's entry, or a generated one; null when the share is unknown.
Json shareOf(const Json &section, const std::string &shareId)
{
    if (const Json *shares = member(section, "shares")) {
        if (const Json *share = member(*shares, shareId); share && share->is_object())
            return *share;
    }
    if (section.value("generate", false))
        return Json{{"item", shareId}, {"title", "宝贝" + shareId}};
    return nullptr;
}

// The title of an item on its mobile page; nullopt when no share names one.
std::optional<std::string> titleOf(const Json &section, const std::string &itemId)
{
    if (const Json *shares = member(section, "shares"); shares && shares->is_object()) {
        for (const auto &[id, share] : shares->items()) {
            if (share.is_object() && share.value("item", Json()) == Json(itemId)) {
                const Json title = share.value("title", Json());
                return title.is_string() ? std::optional(title.get<std::string>()) : std::nullopt;
            }
        }
    }
    if (section.value("generate", false))
        return "宝贝" + itemId;
    return std::nullopt;
}

std::string hostOf(const httplib::Request &req)
{
    return "http://" + req.get_header_value("Host");
}

void magazinePoster(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const long long page = numberParam(req, "page");
    const long long frame = numberParam(req, "frame");
    const std::string groupId = req.get_param_value("group_id");
    service.records.add("frame", Json{{"groupId", groupId},
                                      {"page", page},
                                      {"frame", frame},
                                      {"timestamp", req.get_param_value("_")}});
    if (page < 0 || frame < 0 || frame >= FramesPerPage) {
        res.set_content(R"({"status":-1})", JsonType);
        return;
    }
    res.set_content(
        magazineFrame(service.scenario.section("collect"), groupId, page * FramesPerPage + frame),
        JsonType);
}

void sharePage(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const std::string shareId = req.matches[1];
    const Json section = service.scenario.section("collect");
    delay(section, "shareDelayMs");
    const Json share = shareOf(section, shareId);
    std::string page = "<html><head><title>美丽说</title></head><body><div class=\"goods\">";
    if (share.is_object() && share.value("outLink", true)) {
        page += R"(<a class="price_go" href=")" + hostOf(req) + "/outlink/" + shareId +
                "?tc=meilishuo&frm=out_link\" target=\"_blank\">去购买</a>";
    }
    page += "</div></body></html>";
    res.set_content(page, HtmlType);
}

void outLink(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const Json share = shareOf(service.scenario.section("collect"), req.matches[1]);
    const Json item = share.is_object() ? share.value("item", Json()) : Json();
    std::string target = "http%3A%2F%2Fs.click.example%2Ft%3Fe%3Dm";
    if (item.is_string())
        target = "http%3A%2F%2Fitem.taobao.com%2Fitem.htm%3Fid%3D" + item.get<std::string>() +
                 "&ali_trackid=2:mm_1";
    res.set_content("<html><script>location.replace(decodeURIComponent('" + target +
                        "'));</script></html>",
                    HtmlType);
}

void mobileItemPage(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const std::optional<std::string> title =
        titleOf(service.scenario.section("collect"), req.matches[1]);
    std::string page = "<html><head><meta charset=\"utf-8\"><title>";
    page += title ? "手机淘宝网-商品详情-" + *title + ",点击还有更多精彩" : "手机淘宝网";
    page += "</title></head><body>item</body></html>";
    res.set_content(page, HtmlType);
}

} // namespace

void addCollectEndpoints(httplib::Server &server, Service &service)
{
    server.Get("/aj/getGoods/magazinePoster",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   magazinePoster(service, req, res);
               });
    server.Get(R"(/share/([^/?]*))",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   sharePage(service, req, res);
               });
    server.Get(R"(/outlink/([^/?]*))",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   outLink(service, req, res);
               });
    server.Get(R"(/i([^/?]*)\.htm)",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   mobileItemPage(service, req, res);
               });
}

} // namespace tess::standin
