// ExtractAllBetween over page answers of 1 MiB and 16 MiB full of share ids. The cut
// should grow linearly: the 16 MiB answer should take at most 20 times the 1 MiB one
// (the "ratio" counter, against the 1 MiB run of the same process).
#include "platform/codepage.h"
#include "toolkit/regex_matcher.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <string>

namespace {

// One share of a magazine page, as the service answers it: a share id between markers,
// a Chinese title and a line feed now and then.
tess::Text pageAnswer(std::size_t bytes)
{
    const tess::Text title = tess::codepage::convert("夏季新款连衣裙 [包邮] (限时)",
                                                     tess::codepage::Utf8, tess::codepage::Gbk);
    tess::Text answer;
    answer.reserve(bytes + 256);
    for (long id = 10000000; answer.size() < bytes; ++id) {
        answer += "<div class=\"item\" share_id=\"" + std::to_string(id) + "\"><a title=\"" +
                  title + "\">" + title + "</a></div>";
        if (id % 8 == 0) {
            answer += "\n";
        }
    }
    return answer;
}

std::map<long, double> &secondsPerRun()
{
    static std::map<long, double> seconds;
    return seconds;
}

void ExtractAllShareIds(benchmark::State &state)
{
    const long mebibytes = state.range(0);
    const tess::Text answer = pageAnswer(static_cast<std::size_t>(mebibytes) << 20);
    tess::TextArray ids;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tess::ExtractAllBetween(answer, "share_id=\"", "\"", ids));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double perRun = elapsed.count() / static_cast<double>(state.iterations());
    secondsPerRun()[mebibytes] = perRun;
    state.counters["matches"] = static_cast<double>(ids.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer.size()));
    if (const auto reference = secondsPerRun().find(1); reference != secondsPerRun().end()) {
        state.counters["ratio"] = perRun / reference->second;
    }
}

} // namespace

// Several runs of each size, so that neither is measured on cold memory alone.
BENCHMARK(ExtractAllShareIds)->Arg(1)->Arg(16)->MinTime(2.0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
