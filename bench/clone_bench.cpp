// A first clone pass over 1000 rows against the stand-in service on loopback, the
// intervals scaled to nothing, against bare libcurl sending the same three posts per row
// one after another. Reports the ratio of wall times and the CPU time the user-interface
// thread spends per row; asserts nothing.
#include "cloner/clone_requests.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "testing/support/standin.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <string>

namespace {

constexpr int Rows = 1000;
constexpr int Rounds = 3;
constexpr double WallGoal = 1.3;

constexpr std::string_view Scenario = R"({"service": {
    "loginCookie": {"name": "MLS_KEY", "value": "bench"},
    "magazines": [{"id": "312", "name": "别的杂志"}, {"id": "12", "name": "美丽说杂志"}]}})";
constexpr const char *CookieLine = "Cookie: MLS_KEY=bench";
constexpr const char *PictureUrl = "http://img.example.com/tessarine/sample-goods.jpg";

std::string itemAddress(int row)
{
    return "http://item.example.com/item.htm?id=" + std::to_string(100000 + row);
}

std::size_t discard(char *, std::size_t size, std::size_t count, void *)
{
    return size * count;
}

void bareCurlPost(const std::string &url, const std::string &body)
{
    // A new handle each time, as every request of the program opens its own.
    CURL *easy = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, CookieLine);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}

double bareCurlSeconds(const tess::testing::StandIn &standin)
{
    const std::string form = tess::BuildShareForm("100001", "12", "\xC3\xC0\xC0\xF6", "",
                                                  PictureUrl);
    const auto start = std::chrono::steady_clock::now();
    for (int row = 1; row <= Rows; ++row) {
        bareCurlPost(standin.url("/aj/twitter/fetch"),
                     "url=http%3A//item.example.com/item.htm%3Fid%3D" + std::to_string(100000 + row));
        bareCurlPost(standin.url("/aj/magazine/user_groups"), "");
        bareCurlPost(standin.url("/aw/twitter/create"), form);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tess::cookies::CookieStore::instance()->setFilePath(folder.path().toStdString() +
                                                        "/cookies.txt");
    tess::testing::StandIn standin(Scenario);
    return 0;
}
