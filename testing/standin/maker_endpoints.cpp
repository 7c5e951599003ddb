// The maker's web pages, at the paths scripts/standin_settings.sh gives them on the
// stand-in: the forum board, the four tool pages, the help page and the product page
// (which the help tab shows). Small pages of the stand-in's own, so that the demo's links
// and help tab show a page instead of the browser's "not found".
#include "testing/standin/service.h"

#include <array>
#include <httplib.h>
#include <string>

namespace tess::standin {

namespace {

struct MakerPage
{
    const char *path;
    const char *title;
    const char *body; // HTML
};

constexpr std::array<MakerPage, 7> MakerPages = {{
    {"/forum-13-1.html", "论坛交流", "<p>制作者的论坛版块。</p>"},
    {"/tools/promotion.html", "推广助手", "<p>制作者的另一个工具：推广助手。</p>"},
    {"/tools/sharing.html", "分享助手", "<p>制作者的另一个工具：分享助手。</p>"},
    {"/tools/collecting.html", "采集助手", "<p>制作者的另一个工具：采集助手。</p>"},
    {"/tools/favourites.html", "收藏助手", "<p>制作者的另一个工具：收藏助手。</p>"},
    {"/tessarine/help.html", "Tessarine 使用教程",
     "<ol><li>点“登录”，登录美丽说账号。</li>"
     "<li>填写要采集的杂志ID和要克隆到的杂志ID，点“开始采集”。</li>"
     "<li>点“批量导入评论”，选择评论文件（GBK，一行一条）。</li>"
     "<li>点“开始克隆”；克隆失败的宝贝稍后会再克隆。</li>"
     "<li>点“停止”结束克隆。</li></ol>"},
    {"/tessarine/", "Tessarine V1.3",
     "<p>美丽说杂志克隆工具：采集别人杂志的宝贝，随机间隔、随机评论地分享到自己的杂志。</p>"
     "<p><a href=\"help.html\">查看使用教程</a></p>"},
}};

std::string pageOf(const MakerPage &page)
{
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
           page.title + "</title></head><body><h1>" + page.title + "</h1>" + page.body +
           "<p><small>本页由本地演示服务提供。</small></p></body></html>\n";
}

} // namespace

void addMakerEndpoints(httplib::Server &server)
{
    for (const MakerPage &page : MakerPages) {
        server.Get(page.path,
                   [content = pageOf(page)](const httplib::Request &, httplib::Response &res) {
                       res.set_content(content, "text/html; charset=utf-8");
                   });
    }
}

} // namespace tess::standin
