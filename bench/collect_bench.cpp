// A collection of a magazine of 1000 shares from the stand-in on loopback, against a
// reference that sends the same request sequence with bare libcurl one after another.
// Reports the ratio of wall times (median and spread of five rounds) and how far the
// program's peak memory grows over the idle program during the collection. Asserts nothing.
#include "bench/bare_curl.h"
#include "bench/ratio_rounds.h"
#include "cloner/groups.h"
#include "cloner/item_list.h"
#include "cloner/main_window.h"
#include "cloner/settings.h"
#include "cloner/state.h"
#include "platform/cookie_store.h"
#include "testing/support/standin.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// With 20 shares to a frame, the scenario holds 50 frames carrying the ids 100000 to 100999, and
// the request list below uses the same ids.
constexpr int Shares = 1000;
constexpr int SharesPerFrame = 20;
constexpr double WallGoal = 1.3;
constexpr double MemoryGoalMb = 20;

std::string scenario()
{
    std::string frames;
    // The loop runs while a frame's first share is below Shares, so a count that is not a multiple
    // of 20 still gets a whole last frame of 20 ids. For example, frame 1 holds "100020" through
    // "100039".
    for (int frame = 0; frame * SharesPerFrame < Shares; ++frame) {
        // The first frame opens with "[" and each later one with ",[", so the frame arrays come
        // out comma-separated with no comma at the end.
        frames += frame == 0 ? "[" : ",[";
        for (int i = 0; i < SharesPerFrame; ++i) {
            frames += (i == 0 ? "\"" : ",\"") +
                      std::to_string(100000 + frame * SharesPerFrame + i) + "\"";
        }
        frames += "]";
    }
    // The frames go under magazine "100", which is the id typed into the window's
    // original-magazine box before the rounds start.
    return R"({"collect": {"generate": true, "magazines": {"100": {"frames": [)" + frames + "]}}}}";
}

// The requests a collection of that magazine sends, in their order.
std::vector<std::string> requestSequence(const std::string &base)
{
    std::vector<std::string> urls{base + "/"};
    // Here 1000 / 20 + 1 gives 51 poster requests, one more than the scenario's 50 frames.
    const int frames = Shares / SharesPerFrame + 1;
    for (int k = 0; k < frames; ++k) {
        // Eight frames make a page; for example, k = 10 asks for frame 2 of page 1.
        urls.push_back(base + "/aj/getGoods/magazinePoster?frame=" + std::to_string(k % 8) +
                       "&page=" + std::to_string(k / 8) + "&view=1&group_id=100&_=1700000000000");
    }
    // Each share adds three GETs, so the list holds 1 + 51 + 3000 = 3052 addresses.
    for (int i = 0; i < Shares; ++i) {
        const std::string id = std::to_string(100000 + i);
        urls.push_back(base + "/share/" + id);
        urls.push_back(base + "/outlink/" + id + "?tc=meilishuo&frm=out_link");
        urls.push_back(base + "/i" + id + ".htm");
    }
    return urls;
}

// VmHWM is the process's peak resident size in kB. std::stod skips the blanks after the key and
// stops at " kB"; the result is divided into MB, and 0 is returned when the line is missing.
double peakResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak resident size to the current one, so the next VmHWM
    // reading covers only what follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Work> double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tess::cookies::CookieStore::instance()->setFilePath(folder.path().toStdString() +
                                                        "/cookies.txt");
    tess::cookies::Cookie login;
    login.domain = "127.0.0.1";
    login.name = "MEILISHUO_GLOBAL_KEY";
    login.value = "tessarine-member";
    tess::cookies::CookieStore::instance()->set(login);

    tess::testing::StandIn standin(scenario());
    tess::Settings settings = tess::defaultSettings();
    settings.ServiceBaseUrl = standin.baseUrl();
    settings.ServiceRootUrl = standin.baseUrl() + "/";
    settings.MarketplaceMobileItemUrl = standin.baseUrl() + "/";
    tess::ClonerState state;
    tess::MainWindow window(state, settings);
    window.units().编辑框_原杂志ID->setText(QStringLiteral("100"));
    const std::vector<std::string> urls = requestSequence(standin.baseUrl());

    const auto bareRun = [&urls] {
        for (const std::string &url : urls)
            tess::bench::bareCurlGet(url);
    };
    // secondsOf times the handler only until it returns.
    const auto collection = [&window] { window.groups().collector.OnCollectButtonClick(); };
    std::vector<double> bareSeconds;
    std::vector<double> programSeconds;
    std::vector<double> ratios;
    double growthMb = 0;
    for (int round = 0; round < tess::bench::RatioRounds; ++round) {
        // Which one goes first changes every round, so that a load that grows or fades
        // during a round weighs on both alike.
        const bool bareFirst = round % 2 == 0;
        const double bareBefore = bareFirst ? secondsOf(bareRun) : 0;
        // Pending events are dispatched before the peak is reset, so their memory falls into the
        // idle baseline.
        QApplication::processEvents();
        resetPeakResident();
        const double idleMb = peakResidentMb();
        const double program = secondsOf(collection);
        // Growth is the peak during the collection minus the resident size right after the reset;
        // the largest over all rounds is kept.
        growthMb = std::max(growthMb, peakResidentMb() - idleMb);
        const double bare = bareFirst ? bareBefore : secondsOf(bareRun);
        bareSeconds.push_back(bare);
        programSeconds.push_back(program);
        ratios.push_back(program / bare);
    }
    std::printf("collection of %d shares (%zu requests), rows: %d\n", Shares, urls.size(),
                window.items().rowCount());
    tess::bench::printSpread("bare libcurl", bareSeconds, " s");
    tess::bench::printSpread("program", programSeconds, " s");
    tess::bench::printRatio("program / bare", ratios, WallGoal);
    std::printf("peak memory growth over the idle program: %.1f MB (goal < %.0f MB) %s\n", growthMb,
                MemoryGoalMb, growthMb < MemoryGoalMb ? "met" : "NOT met");
    return 0;
}
