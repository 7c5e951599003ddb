// A first clone pass over 1000 rows against the stand-in service on loopback, the
// intervals scaled to nothing, against bare libcurl sending the same three posts per row
// one after another. Reports the ratio of wall times and the CPU time the user-interface
// thread spends per row; asserts nothing.
#include "bench/bare_curl.h"
#include "cloner/clone_requests.h"
#include "cloner/groups.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "testing/support/standin.h"
#include "toolkit/gbk_literal.h"
#include "toolkit/qt_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <string>
#include <sys/resource.h>
#include <thread>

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
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &tess::bench::discardBody);
    curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}

double bareCurlSeconds(const tess::testing::StandIn &standin)
{
    const std::string form =
        tess::BuildShareForm("100001", "12", "\xC3\xC0\xC0\xF6", "", PictureUrl);
    const auto start = std::chrono::steady_clock::now();
    for (int row = 1; row <= Rows; ++row) {
        bareCurlPost(standin.url("/aj/twitter/fetch"),
                     "url=http%3A//item.example.com/item.htm%3Fid%3D" +
                         std::to_string(100000 + row));
        bareCurlPost(standin.url("/aj/magazine/user_groups"), "");
        bareCurlPost(standin.url("/aw/twitter/create"), form);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's CPU time so far: user and system.
struct CpuTime
{
    double user = 0;
    double system = 0;
};

CpuTime threadCpu()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// One first pass from the clone button until every row carries its status; the wall
// time and the user-interface thread's CPU time.
std::pair<double, CpuTime> passSeconds(const tess::testing::StandIn &standin)
{
    using namespace tess::literals;
    tess::Settings settings = tess::defaultSettings();
    settings.ServiceBaseUrl = standin.baseUrl();
    settings.ServiceRootUrl = standin.url("/");
    settings.SampleGoodsPictureUrl = PictureUrl;
    tess::ClonerState state;
    tess::MainWindow window(state, settings);
    tess::ItemList &items = window.items();
    for (int row = 1; row <= Rows; ++row) {
        items.appendRow({tess::text::fromInteger(row), itemAddress(row), "T", ""});
    }
    const auto box = [&window](const char *name) {
        return window.findChild<QLineEdit *>(QString::fromUtf8(name));
    };
    box("编辑框_分享间隔")->setText(QStringLiteral("15"));
    box("编辑框_分享间隔右")->setText(QStringLiteral("16"));
    box("编辑框_杂志ID")->setText(QStringLiteral("12"));
    int marked = 0;
    QObject::connect(&items.unit(), &QTableWidget::itemChanged, [&marked](QTableWidgetItem *item) {
        if (item->column() == static_cast<int>(tess::ItemColumn::Status) &&
            !item->text().isEmpty()) {
            ++marked;
        }
    });

    const CpuTime cpuStart = threadCpu();
    const auto start = std::chrono::steady_clock::now();
    // The login check keeps its real time-out: the clock is scaled down only once it
    // waits for its answer, so that every wait of the pass becomes a mere dispatch.
    tess::clock::setTimeScale(1.0);
    QTimer::singleShot(0, [] { tess::clock::setTimeScale(1e-9); });
    window.groups().cloning.OnCloneButtonClick();
    while (marked < Rows) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const CpuTime cpuEnd = threadCpu();
    const CpuTime cpu{cpuEnd.user - cpuStart.user, cpuEnd.system - cpuStart.system};
    int succeeded = 0;
    for (int row = 0; row < Rows; ++row) {
        succeeded += items.cell(row, tess::ItemColumn::Status) == "克隆成功"_gbk ? 1 : 0;
    }
    if (succeeded != Rows) {
        std::printf("warning: only %d of %d rows were cloned\n", succeeded, Rows);
    }
    // The monitor must not start a second pass while the window goes, and every clone
    // thread is let finish before the next round or the program's end.
    window.groups().cloning.OnStopButtonClick();
    while (tess::CloneThreadsRunning() > 0) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {wall, cpu};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tess::cookies::CookieStore::instance()->setFilePath(folder.path().toStdString() +
                                                        "/cookies.txt");
    tess::testing::StandIn standin(Scenario);
    tess::cookies::Cookie login;
    login.domain = "127.0.0.1";
    login.name = "MLS_KEY";
    login.value = "bench";
    tess::cookies::CookieStore::instance()->set(login);

    double bare = 1e9;
    double pass = 1e9;
    CpuTime uiCpuPerRow{1e9, 1e9};
    for (int round = 0; round < Rounds; ++round) {
        standin.reset();
        bare = std::min(bare, bareCurlSeconds(standin));
        standin.reset();
        const auto [wall, cpu] = passSeconds(standin);
        pass = std::min(pass, wall);
        if (cpu.user + cpu.system < (uiCpuPerRow.user + uiCpuPerRow.system) * Rows) {
            uiCpuPerRow = {cpu.user / Rows, cpu.system / Rows};
        }
    }
    const double ratio = pass / bare;
    std::printf("clone pass over %d rows: %.3f s; bare libcurl, three posts per row in turn: "
                "%.3f s\n",
                Rows, pass, bare);
    std::printf("wall-time ratio %.2f (goal <= %.2f: %s)\n", ratio, WallGoal,
                ratio <= WallGoal ? "met" : "NOT met");
    std::printf("user-interface thread CPU per row: %.1f us user + %.1f us system\n",
                uiCpuPerRow.user * 1e6, uiCpuPerRow.system * 1e6);
    return 0;
}
