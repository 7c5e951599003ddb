// Loading the cookie file: 10,000 and 40,000 cookies of one site. Loading should take
// time linear in the number of cookies: the summary prints time(40,000) / time(10,000),
// which stays near 4 when it does (up to about 6 once 40,000 cookies no longer fit the
// processor's caches; goal at most 8); a quadratic load gives about 16.
// Also timed: one change saved after answers have offered 10,000 lasting cookies over
// many sites (the store keeps at most 3000 of them, so the save writes no more).
#include "platform/cookie_store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path cookieFile(std::int64_t count)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tessarine_cookie_bench_" + std::to_string(::getpid()) +
                                        "_" + std::to_string(count) + ".txt");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# Netscape HTTP Cookie File\n";
    // Each cookie expires a day from now, so none is already past when the file is read.
    const long long expires = static_cast<long long>(std::time(nullptr)) + 86400;
    for (std::int64_t i = 0; i < count; ++i) {
        out << ".www.example.test\tTRUE\t/\tFALSE\t" << expires << "\tname" << i << "\tvalue" << i
            << "\n";
    }
    return path;
}

void BM_LoadCookieFile(benchmark::State &state)
{
    const std::filesystem::path path = cookieFile(state.range(0));
    auto &store = *tess::cookies::CookieStore::instance();
    // Every iteration points the store at the file again. The lookup for other.test matches none
    // of the cookies, and DoNotOptimize keeps its result from being dropped.
    for (auto _ : state) {
        store.setFilePath(path);
        benchmark::DoNotOptimize(store.cookieHeaderFor("other.test", "/", false).size());
    }
    std::filesystem::remove(path);
}

void BM_SaveOneChangeAfter10000Offered(benchmark::State &state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("tessarine_cookie_bench_" + std::to_string(::getpid()) + "_save.txt");
    auto &store = *tess::cookies::CookieStore::instance();
    store.setFilePath(path);
    constexpr int Sites = 100;
    // 100 sites each answer with 100 cookies that last a day, so the store is offered 10,000 in
    // all.
    for (int site = 0; site < Sites; ++site) {
        std::vector<tess::Text> lines;
        for (int i = 0; i < 10000 / Sites; ++i) {
            lines.push_back("name" + std::to_string(i) + "=value" + std::to_string(i) +
                            "; Max-Age=86400");
        }
        store.setFromAnswer("s" + std::to_string(site) + ".example.test", lines);
    }
    tess::cookies::Cookie changed;
    changed.domain = "s99.example.test";
    changed.name = "login";
    changed.expires = static_cast<std::int64_t>(std::time(nullptr)) + 86400;
    int round = 0;
    for (auto _ : state) {
        // The value is the round number, so each set is handed a cookie that differs from the one
        // stored.
        changed.value = std::to_string(++round);
        benchmark::DoNotOptimize(store.set(changed));
    }
    std::filesystem::remove(path);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Averages are recorded only from iteration runs, not from aggregate rows. The key is the
    // name's last path part: "LoadCookieFile/10000" gives "10000". A name with no '/' gives npos +
    // 1 = 0 and is kept whole.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                const std::string name = run.benchmark_name();
                m_times[name.substr(name.rfind('/') + 1)] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    void printRatio() const
    {
        const auto small = m_times.find("10000");
        const auto large = m_times.find("40000");
        // Nothing is printed when either size did not run, for example when a filter left it out,
        // or when the smaller time is not positive.
        if (small == m_times.end() || large == m_times.end() || small->second <= 0) {
            return;
        }
        // For example, 12 ms / 3 ms gives 4.0, which is "ok".
        const double ratio = large->second / small->second;
        std::printf("\nLoad of 40,000 cookies / load of 10,000 (linear: about 4, goal <= 8)\n"
                    "  %-32s %6.1f  %s\n",
                    "LoadCookieFile", ratio, ratio <= 8.0 ? "ok" : "ABOVE GOAL");
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The two Args give run names ending in "/10000" and "/40000", which are the keys printRatio
    // looks up.
    benchmark::RegisterBenchmark("LoadCookieFile", BM_LoadCookieFile)
        ->Arg(10000)
        ->Arg(40000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveOneChangeAfter10000Offered",
                                 BM_SaveOneChangeAfter10000Offered)
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
