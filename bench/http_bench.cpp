// Per-request cost of the threaded request against a bare libcurl request to the same
// loopback endpoint, as the median and spread of five rounds, and the CPU time the waiting
// thread spends while an answer takes two seconds. Reports ratios; asserts nothing.
#include "bench/bare_curl.h"
#include "bench/ratio_rounds.h"
#include "platform/cookie_store.h"
#include "testing/support/standin.h"
#include "toolkit/http_sync.h"
#include "toolkit/http_threaded.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Within a round the three kinds take turns request by request, and each kind's median
// request counts, so that the load of a shared machine weighs on all alike and a stall
// of a moment weighs on none.
constexpr int RequestsPerRound = 60;
constexpr double OverheadGoal = 1.25;
constexpr double WaitCpuGoal = 0.05;

void syncRequest(const std::string &url)
{
    tess::Text address = url;
    tess::HttpRequestSync(address);
}

void threadedRequest(const std::string &url)
{
    tess::Text address = url;
    tess::HttpRequestWithTimeout(address, 0, {}, {}, {}, {}, 30);
}

template <typename Request> double secondsOf(Request request, const std::string &url)
{
    const auto start = std::chrono::steady_clock::now();
    request(url);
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
    tess::testing::StandIn standin;
    const std::string url = std::string(standin.url("/status?code=200&body=ok"));

    std::vector<double> bareUs;
    std::vector<double> syncUs;
    std::vector<double> threadedUs;
    std::vector<double> ratios;
    std::vector<double> syncRatios;
    for (int round = 0; round < tess::bench::RatioRounds; ++round) {
        std::vector<double> bare;
        std::vector<double> threaded;
        std::vector<double> sync;
        for (int i = 0; i < RequestsPerRound; ++i) {
            bare.push_back(secondsOf(&tess::bench::bareCurlGet, url));
            threaded.push_back(secondsOf(&threadedRequest, url));
            sync.push_back(secondsOf(&syncRequest, url));
        }
        const double bareMedian = tess::bench::spreadOf(bare).median;
        const double threadedMedian = tess::bench::spreadOf(threaded).median;
        const double syncMedian = tess::bench::spreadOf(sync).median;
        bareUs.push_back(bareMedian * 1e6);
        syncUs.push_back(syncMedian * 1e6);
        threadedUs.push_back(threadedMedian * 1e6);
        ratios.push_back(threadedMedian / bareMedian);
        syncRatios.push_back(syncMedian / bareMedian);
    }
    std::printf("requests: %d of each kind in %d rounds\n",
                tess::bench::RatioRounds * RequestsPerRound, tess::bench::RatioRounds);
    tess::bench::printSpread("bare libcurl", bareUs, " us/request");
    tess::bench::printSpread("HttpRequestSync (no worker hand-over)", syncUs, " us/request");
    tess::bench::printSpread("HttpRequestWithTimeout", threadedUs, " us/request");
    tess::bench::printSpread("HttpRequestSync / bare", syncRatios, "");
    tess::bench::printRatio("HttpRequestWithTimeout / bare", ratios, OverheadGoal);

    tess::Text slow = std::string(standin.url("/slow?ms=2000"));
    const double cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    tess::HttpRequestWithTimeout(slow, 0, {}, {}, {}, {}, 30);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double share = (threadCpuSeconds() - cpuBefore) / wall;
    std::printf("waiting thread CPU during a %.2f s answer: %.3f%% of one core (goal < %.0f%%) "
                "%s\n",
                wall, share * 100, WaitCpuGoal * 100, share < WaitCpuGoal ? "met" : "NOT met");
    return 0;
}
