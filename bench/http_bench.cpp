// Per-request cost of the threaded request against a bare libcurl request to the same
// loopback endpoint, and the CPU time the waiting thread spends while an answer takes
// two seconds. Reports ratios; asserts nothing.
#include "bench/bare_curl.h"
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

namespace {

// Batches of both kinds alternate, and each kind's fastest batch counts, so that the
// load of a shared machine weighs on both alike.
constexpr int Batches = 15;
constexpr int BatchSize = 20;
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

template <typename Request> double batchSeconds(Request request, const std::string &url)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < BatchSize; ++i) {
        request(url);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           BatchSize;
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

    double bare = 1e9;
    double threaded = 1e9;
    double sync = 1e9;
    for (int batch = 0; batch < Batches; ++batch) {
        bare = std::min(bare, batchSeconds(&tess::bench::bareCurlGet, url));
        threaded = std::min(threaded, batchSeconds(&threadedRequest, url));
        sync = std::min(sync, batchSeconds(&syncRequest, url));
    }
    const double ratio = threaded / bare;
    std::printf("requests: %d of each kind\nbare libcurl: %.1f us/request\n"
                "HttpRequestSync: %.1f us/request (no worker hand-over)\n"
                "HttpRequestWithTimeout: %.1f us/request\nratio: %.2f (goal <= %.2f) %s\n",
                Batches * BatchSize, bare * 1e6, sync * 1e6, threaded * 1e6, ratio, OverheadGoal,
                ratio <= OverheadGoal ? "met" : "NOT met");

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
