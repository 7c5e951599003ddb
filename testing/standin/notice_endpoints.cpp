// The maker's two notice pages, each with the record between "开始喽" and "结束喽":
//   GET /w2/blogDetail.do?hostID=..&blogId=..        page 1, a blog entry in UTF-8
//   GET /home.php?mod=space&uid=..&do=blog&id=..     page 2, a blog entry in GBK
// A request without the page's keys gets 404. Scenario section "notice":
//   {"page1": PAGE, "page2": PAGE} with PAGE
//   {"record": "130|1|...",   page 1: UTF-8 text; page 2: the GBK bytes, each character
//                             U+0000..U+00FF one byte. Missing or null: no markers at all.
//    "body": "...",           instead of the page: exactly these bytes (same byte form)
//    "padBytes": N,           N bytes of page text before the record (huge pages)
//    "status": 200}
#include "testing/standin/service.h"

#include <algorithm>
#include <httplib.h>

namespace tess::standin {

namespace {

// "开始喽" and "结束喽" in UTF-8 and in GBK.
constexpr std::string_view StartMarkerUtf8 = "开始喽";
constexpr std::string_view EndMarkerUtf8 = "结束喽";
constexpr std::string_view StartMarkerGbk = "\xBF\xAA\xCA\xBC\xE0\xB6";
constexpr std::string_view EndMarkerGbk = "\xBD\xE1\xCA\xF8\xE0\xB6";

struct PageForm
{
    const char *section;
    std::string_view startMarker;
    std::string_view endMarker;
    std::string_view head;
    std::string_view tail;
    const char *contentType;
};

const PageForm Page1{"page1",
                     StartMarkerUtf8,
                     EndMarkerUtf8,
                     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvanta "
                     "博客</title></head><body><div class=\"blog-content\"><p>软件公告</p><p>",
                     "</p></div></body></html>",
                     "text/html; charset=utf-8"};
const PageForm Page2{"page2",
                     StartMarkerGbk,
                     EndMarkerGbk,
                     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                     "charset=gbk\"><title>Corvanta blog</title></head><body><div "
                     "id=\"blog_article\">",
                     "</div></body></html>",
                     "text/html; charset=gbk"};

// A JSON string whose characters stand for bytes (U+0000..U+00FF) back as those bytes;
// a character beyond U+00FF becomes "?".
std::string bytesOf(const std::string &utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        unsigned int code = lead;
        std::size_t width = 1;
        if (lead >= 0xC0 && lead < 0xE0 && i + 1 < utf8.size()) {
            code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            width = 2;
        } else if (lead >= 0xE0) {
            code = 0x100;
            width = lead >= 0xF0 ? 4 : 3;
        }
        bytes.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += width;
    }
    return bytes;
}

std::string filler(std::size_t bytes)
{
    static constexpr std::string_view Paragraph =
        "<p>Corvanta tools: collect, clone and share in one place.</p>\n";
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        text.append(Paragraph.substr(0, std::min(Paragraph.size(), bytes - text.size())));
    }
    return text;
}

void answerPage(const PageForm &form, const Service &service, httplib::Response &res)
{
    const Json page = service.scenario.section("notice").value(form.section, Json::object());
    if (!page.is_object()) {
        res.status = 500;
        return;
    }
    res.status = page.value("status", 200);
    const std::string contentType = form.contentType;
    if (page.contains("body") && page["body"].is_string()) {
        res.set_content(bytesOf(page["body"].get<std::string>()), contentType);
        return;
    }
    std::string body(form.head);
    const auto pad = page.value("padBytes", 0LL);
    body += filler(static_cast<std::size_t>(std::clamp(pad, 0LL, 256LL * 1024 * 1024)));
    if (page.contains("record") && page["record"].is_string()) {
        const std::string record = page["record"].get<std::string>();
        body += form.startMarker;
        body += &form == &Page2 ? bytesOf(record) : record;
        body += form.endMarker;
    }
    body += form.tail;
    res.set_content(body, contentType);
}

bool hasKeys(const httplib::Request &req, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!req.has_param(key)) {
            return false;
        }
    }
    return true;
}

void notFound(httplib::Response &res)
{
    res.status = 404;
    res.set_content("<html><body>no such blog entry</body></html>", "text/html");
}

} // namespace

void addNoticeEndpoints(httplib::Server &server, Service &service)
{
    server.Get("/w2/blogDetail.do",
               [&service](const httplib::Request &req, httplib::Response &res) {
                   if (!hasKeys(req, {"hostID", "blogId"})) {
                       notFound(res);
                       return;
                   }
                   answerPage(Page1, service, res);
               });
    server.Get("/home.php", [&service](const httplib::Request &req, httplib::Response &res) {
        if (!hasKeys(req, {"mod", "uid", "do", "id"}) || req.get_param_value("mod") != "space" ||
            req.get_param_value("do") != "blog") {
            notFound(res);
            return;
        }
        answerPage(Page2, service, res);
    });
}

} // namespace tess::standin
