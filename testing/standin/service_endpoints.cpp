// The shopping service's own pages that a clone and the login check talk to: the root
// page, the goods lookup, the member's magazines and the share creation.
//
// The service is played at the stand-in's root: ServiceBaseUrl is the stand-in's base
// address ("http://127.0.0.1:PORT") and ServiceRootUrl that address with "/" behind it.
//
// Scenario section "service" (every key may be left out):
//   "loginCookie":  {"name": N, "value": V}   the member's login cookie; a request is
//                   logged in when its Cookie line holds N=V. Default
//                   {"name": "MEILISHUO_GLOBAL_KEY", "value": "tessarine-member"}.
//   "magazines":    [{"id": "12", "name": "UTF-8 name"}, ...] the member's magazines, in
//                   the order the magazine list names them; names go out as \u escapes.
//   "goodsIds":     {"item address": "goods id", ...} the goods id of an item address.
//                   Any other address gets the last run of digits in it; an address
//                   without digits is not a goods page (an error answer).
//   "failGoodsIds": ["goods id", ...] shares of these goods are refused.
//   "failFirstCreates": ["goods id", ...] the first share of each of these goods is
//                   refused, a later one created.
//   "misbehave":    {"root"|"fetch"|"groups"|"create": MODE} with MODE
//                   "noMarker" (a well-formed answer without what the client looks for),
//                   "empty" (200 with no body) or "drop" (the connection breaks after the
//                   header block).
//   "delayMs":      {"root"|"fetch"|"groups"|"create": N} waits N ms (at most 30000)
//                   before answering.
// A share into a magazine that is not among the member's "magazines" is refused, as the
// service refuses a magazine of someone else.
// Answers are UTF-8. Every share-creation request is recorded as kind "create":
//   {"goodsId", "groupId", "name", "comment", "type", "pictureUrl", "title",
//    "syncToQzone", "syncToWeibo" (form values decoded, UTF-8), "form" (the body as
//    sent), "loggedIn" (bool), "created" (bool: the answer was a success)}.
#include "platform/hex_digits.h"
#include "testing/standin/service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace tess::standin {

namespace {

constexpr const char *JsonType = "application/json; charset=utf-8";
constexpr const char *HtmlType = "text/html; charset=utf-8";
constexpr long long MaximumDelayMs = 30000;

std::string stringOr(const Json &object, const char *key, std::string fallback)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

} // namespace

LoginCookie loginCookie(const Json &section)
{
    LoginCookie cookie;
    if (const auto found = section.find("loginCookie");
        found != section.end() && found->is_object()) {
        cookie.name = stringOr(*found, "name", cookie.name);
        cookie.value = stringOr(*found, "value", cookie.value);
    }
    return cookie;
}

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool isLoggedIn(const httplib::Request &req, const Json &section)
{
    const LoginCookie cookie = loginCookie(section);
    const std::string wanted = cookie.name + "=" + cookie.value;
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string line = req.get_header_value("Cookie", i);
        std::string_view rest = line;
        while (!rest.empty()) {
            const auto semicolon = rest.find(';');
            if (trimmed(rest.substr(0, semicolon)) == wanted)
                return true;
            if (semicolon == std::string_view::npos)
                break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    return false;
}

namespace {

std::string misbehaviour(const Json &section, const char *endpoint)
{
    const auto found = section.find("misbehave");
    return found != section.end() && found->is_object() ? stringOr(*found, endpoint, "") : "";
}

void delayIfAsked(const Json &section, const char *endpoint)
{
    const auto found = section.find("delayMs");
    if (found == section.end() || !found->is_object())
        return;
    const auto delay = found->find(endpoint);
    if (delay == found->end() || !delay->is_number_integer())
        return;
    const long long ms = std::clamp(delay->get<long long>(), 0LL, MaximumDelayMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Answers `normal`, or misbehaves as the scenario asks for this endpoint.
void answer(httplib::Response &res, const Json &section, const char *endpoint,
            const std::string &normal, const std::string &withoutMarker, const char *type)
{
    delayIfAsked(section, endpoint);
    const std::string mode = misbehaviour(section, endpoint);
    if (mode == "noMarker") {
        res.set_content(withoutMarker, type);
    } else if (mode == "empty") {
        res.set_content("", type);
    } else if (mode == "drop") {
        // Refusing to write makes the library close the connection after the header block.
        res.set_content_provider(
            normal.size() + 1, type,
            [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
    } else {
        res.set_content(normal, type);
    }
}

int hexDigit(char c)
{
    return hex::digitValue(static_cast<unsigned char>(c));
}

// A form value: "%XX" gives that byte, "+" a space; a "%" without two digits stays.
std::string formDecode(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 &&
                   hexDigit(value[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The form's fields in their order, values decoded; a field without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> formFields(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view field = body.substr(0, amp);
        const auto equals = field.find('=');
        fields.emplace_back(formDecode(field.substr(0, equals)),
                            equals == std::string_view::npos
                                ? std::string()
                                : formDecode(field.substr(equals + 1)));
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return fields;
}

std::string formValue(const std::vector<std::pair<std::string, std::string>> &fields,
                      std::string_view name)
{
    for (const auto &[key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

// UTF-8 to UTF-16 code units; a broken sequence gives U+FFFD for its first byte.
std::u16string utf16Of(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        bool valid = length > 0 && i + length <= utf8.size();
        char32_t code = length == 1   ? b
                        : length == 2 ? (b & 0x1F)
                        : length == 3 ? (b & 0x0F)
                                      : (b & 0x07);
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

// A JSON string body as the service writes it: every character beyond ASCII as a
// lower-case \u escape, the slash escaped too.
std::string jsonEscaped(std::string_view utf8)
{
    std::string out;
    for (const char16_t unit : utf16Of(utf8)) {
        if (unit == u'"' || unit == u'\\' || unit == u'/') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit < 0x20 || unit >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        } else {
            out += static_cast<char>(unit);
        }
    }
    return out;
}

long long nextShareId()
{
    static std::atomic<long long> lastId = 900000000;
    return ++lastId;
}

const std::string &notLoggedInAnswer()
{
    static const std::string body =
        R"({"code":-1,"msg":")" + jsonEscaped("请先登录") + R"(","data":[]})";
    return body;
}

// The goods id the service knows for an address, or empty when it is no goods page.
std::string goodsIdOf(const Json &section, const std::string &address)
{
    if (const auto ids = section.find("goodsIds"); ids != section.end() && ids->is_object()) {
        if (const auto found = ids->find(address); found != ids->end() && found->is_string())
            return found->get<std::string>();
    }
    const auto last = address.find_last_of("0123456789");
    if (last == std::string::npos)
        return {};
    const auto first = address.find_last_not_of("0123456789", last);
    return address.substr(first == std::string::npos ? 0 : first + 1,
                          last - (first == std::string::npos ? 0 : first + 1) + 1);
}

// Whether the goods id is in the scenario's list `key`; ids may be strings or numbers.
bool isListedGoods(const Json &section, const char *key, const std::string &goodsId)
{
    const auto listed = section.find(key);
    if (listed == section.end() || !listed->is_array())
        return false;
    return std::any_of(listed->begin(), listed->end(), [&goodsId](const Json &id) {
        return id.is_string()
                   ? id.get<std::string>() == goodsId
                   : id.is_number_integer() && std::to_string(id.get<long long>()) == goodsId;
    });
}

bool isMembersMagazine(const Json &section, const std::string &groupId)
{
    const auto magazines = section.find("magazines");
    if (magazines == section.end() || !magazines->is_array())
        return false;
    return std::any_of(magazines->begin(), magazines->end(), [&groupId](const Json &magazine) {
        return magazine.is_object() && stringOr(magazine, "id", "") == groupId;
    });
}

void rootPage(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const Json section = service.scenario.section("service");
    const bool loggedIn = isLoggedIn(req, section);
    const std::string member =
        loggedIn ? R"(<a href="/settings/setPersonal">设置账号</a> <a href="/user/logout">退出</a>)"
                 : R"(<a href="/user/login">登录</a>)";
    const std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>美丽说"
                             "</title></head><body><div class=\"member\">" +
                             member + "</div></body></html>\n";
    const std::string withoutMarker =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>\n";
    answer(res, section, "root", page, withoutMarker, HtmlType);
}

void fetchGoods(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const Json section = service.scenario.section("service");
    if (!isLoggedIn(req, section)) {
        answer(res, section, "fetch", notLoggedInAnswer(), notLoggedInAnswer(), JsonType);
        return;
    }
    const auto fields = formFields(req.body);
    const std::string address = formValue(fields, "url");
    const std::string goodsId = goodsIdOf(section, address);
    const std::string normal =
        goodsId.empty() ? R"({"code":1,"msg":")" + jsonEscaped("不是商品页") + R"(","data":[]})"
                        : R"({"code":0,"msg":"","data":{"url":")" + jsonEscaped(address) +
                              R"(","goods_pic_url":"http:\/\/img.example.com\/)" + goodsId +
                              R"(.jpg","goodsID":")" + jsonEscaped(goodsId) + R"("}})";
    const std::string withoutMarker =
        R"({"code":0,"msg":"","data":{"goods_id":")" + jsonEscaped(goodsId) + R"("}})";
    answer(res, section, "fetch", normal, withoutMarker, JsonType);
}

void userGroups(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const Json section = service.scenario.section("service");
    if (!isLoggedIn(req, section)) {
        answer(res, section, "groups", notLoggedInAnswer(), notLoggedInAnswer(), JsonType);
        return;
    }
    std::string list;
    std::string ids;
    if (const auto magazines = section.find("magazines");
        magazines != section.end() && magazines->is_array()) {
        for (const Json &magazine : *magazines) {
            if (!magazine.is_object())
                continue;
            const std::string separator = list.empty() ? "" : ",";
            list += separator + R"({"group_id":")" + jsonEscaped(stringOr(magazine, "id", "")) +
                    R"(","name":")" + jsonEscaped(stringOr(magazine, "name", "")) +
                    R"(","role":"1","twitter_num":"0"})";
            ids += separator + R"({"group_id":")" + jsonEscaped(stringOr(magazine, "id", "")) +
                   R"("})";
        }
    }
    answer(res, section, "groups", R"({"code":0,"msg":"","data":[)" + list + "]}",
           R"({"code":0,"msg":"","data":[)" + ids + "]}", JsonType);
}

// Whether the service takes this share, the member being logged in.
bool sharesAccepted(const Service &service, const Json &section, const std::string &goodsId,
                    const std::string &groupId)
{
    if (isListedGoods(section, "failGoodsIds", goodsId) || !isMembersMagazine(section, groupId))
        return false;
    return !isListedGoods(section, "failFirstCreates", goodsId) ||
           service.records.count("create", [&goodsId](const Json &record) {
               return record.value("goodsId", "") == goodsId && record.value("loggedIn", false);
           }) > 0;
}

void createShare(Service &service, const httplib::Request &req, httplib::Response &res)
{
    const Json section = service.scenario.section("service");
    const bool loggedIn = isLoggedIn(req, section);
    const auto fields = formFields(req.body);
    const std::string goodsId = formValue(fields, "goodsID");
    const std::string groupId = formValue(fields, "group_id");
    bool accepted = false;
    {
        // Deciding and recording in one step, so two creates of the same goods at once
        // cannot both be the first.
        static std::mutex deciding;
        const std::lock_guard lock(deciding);
        accepted = loggedIn && sharesAccepted(service, section, goodsId, groupId);
        service.records.add("create",
                            Json{
                                {"goodsId", goodsId},
                                {"groupId", groupId},
                                {"name", formValue(fields, "name")},
                                {"comment", formValue(fields, "tContent")},
                                {"type", formValue(fields, "type")},
                                {"pictureUrl", formValue(fields, "goods_pic_url")},
                                {"title", formValue(fields, "goods_title")},
                                {"syncToQzone", formValue(fields, "syncToQzone")},
                                {"syncToWeibo", formValue(fields, "syncToWeibo")},
                                {"form", req.body},
                                {"loggedIn", loggedIn},
                                {"created", accepted && misbehaviour(section, "create").empty()},
                            });
    }
    if (!loggedIn) {
        answer(res, section, "create", notLoggedInAnswer(), notLoggedInAnswer(), JsonType);
        return;
    }
    static const std::string refused =
        R"({"code":1,"msg":")" + jsonEscaped("分享失败") + R"(","data":[]})";
    const std::string normal = accepted ? R"({"code":0,"msg":"","data":{"twitter_id":)" +
                                              std::to_string(nextShareId()) + R"(,"goods_id":")" +
                                              jsonEscaped(goodsId) + R"("}})"
                                        : refused;
    answer(res, section, "create", normal, refused, JsonType);
}

} // namespace

void addServiceEndpoints(httplib::Server &server, Service &service)
{
    server.Get("/", [&service](const httplib::Request &req, httplib::Response &res) {
        rootPage(service, req, res);
    });
    server.Post("/aj/twitter/fetch",
                [&service](const httplib::Request &req, httplib::Response &res) {
                    fetchGoods(service, req, res);
                });
    server.Post("/aj/magazine/user_groups",
                [&service](const httplib::Request &req, httplib::Response &res) {
                    userGroups(service, req, res);
                });
    server.Post("/aw/twitter/create",
                [&service](const httplib::Request &req, httplib::Response &res) {
                    createShare(service, req, res);
                });
}

} // namespace tess::standin
