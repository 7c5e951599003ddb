// Marker cuts and conversions on answers of 1 MiB and 16 MiB. Each routine should take
// time linear in the answer's size: the summary prints time(16 MiB) / time(1 MiB),
// which stays near 16 (at most 20) when it does.
#include "toolkit/conversions.h"
#include "toolkit/text_between.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

using tess::Text;

// Benchmark arguments are in mebibytes, so Arg(16) means 16 * 1,048,576 bytes.
constexpr std::size_t MiB = 1024 * 1024;

// A page of ASCII markup and two-byte characters, `size` bytes long.
Text repeatToSize(const Text &unit, std::size_t size)
{
    Text out;
    // Whole units are appended until the size is reached, which can overshoot by up to one unit
    // less a byte; the reserve covers that.
    out.reserve(size + unit.size());
    while (out.size() < size) {
        out += unit;
    }
    // Cuts to the size rounded down to even: 1,048,576 stays as it is, while 7 would give 6. The
    // cut can end inside a unit.
    out.resize(size - size % 2);
    return out;
}

// <li> 中文 美丽 ... </li> in GBK.
Text gbkPage(std::size_t size)
{
    return repeatToSize("<li class=\"item\">\xD6\xD0\xCE\xC4 \xC3\xC0\xC0\xF6 abc</li>\r\n", size);
}

Text utf8Page(std::size_t size)
{
    return repeatToSize(
        "<li class=\"item\">\xE4\xB8\xAD\xE6\x96\x87 \xE7\xBE\x8E\xE4\xB8\xBD ab</li>\r\n", size);
}

// 體國學 中 in Big5.
Text big5Page(std::size_t size)
{
    return repeatToSize("<p>\xC5\xE9\xB0\xEA\xBE\xC7 \xA4\xA4</p>\r\n", size);
}

std::size_t sizeOf(const benchmark::State &state)
{
    // For example, Arg(1) gives 1,048,576 bytes.
    return static_cast<std::size_t>(state.range(0)) * MiB;
}

void BM_TextBetweenMarkerNearEnd(benchmark::State &state)
{
    // The anchor is appended after the sized page, so the page runs slightly over the argument's
    // size.
    const Text page = gbkPage(sizeOf(state)) + "<a HREF=\"http://x.cn/s/77\">end</a>";
    for (auto _ : state) {
        // The markers are built inside the loop, so each iteration's time includes making them.
        Text left = "<a href=#\xD2\xFD\xBA\xC5"; // the quote placeholder "#引号"
        Text right = "#\xD2\xFD\xBA\xC5";
        benchmark::DoNotOptimize(tess::TextBetween(page, left, right));
    }
    // Counts the whole page, anchor included, once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The conversion and page maker are template arguments, giving one instantiation per pair.
template <Text (*Convert)(std::string_view), Text (*Make)(std::size_t)>
void BM_Convert(benchmark::State &state)
{
    const Text page = Make(sizeOf(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Convert(page));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void registerBenchmarks()
{
    const auto sizes = [](benchmark::internal::Benchmark *b) {
        // Every benchmark gets the same arguments, 1 and 16; printRatios looks up these exact
        // suffixes.
        b->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
    };
    sizes(benchmark::RegisterBenchmark("TextBetweenMarkerNearEnd", BM_TextBetweenMarkerNearEnd));
    sizes(benchmark::RegisterBenchmark("Utf8ToGbk", BM_Convert<tess::Utf8ToGbk, utf8Page>));
    sizes(benchmark::RegisterBenchmark("GbkToUtf8", BM_Convert<tess::GbkToUtf8, gbkPage>));
    sizes(benchmark::RegisterBenchmark("Big5ToGbk", BM_Convert<tess::Big5ToGbk, big5Page>));
    sizes(benchmark::RegisterBenchmark("Big5ToGbkSimplified",
                                       BM_Convert<tess::Big5ToGbkSimplified, big5Page>));
}

// Keeps the time per iteration of each run, by name without its size argument.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Skips runs that did no iterations and aggregate rows, so only measured runs are
            // kept.
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.rfind('/');
            const double perIteration =
                run.real_accumulated_time / static_cast<double>(run.iterations);
            // "Utf8ToGbk/16" is split at its last slash into "Utf8ToGbk" and "16"; a later run
            // with the same name overwrites the earlier one.
            m_times[name.substr(0, slash)][name.substr(slash + 1)] = perIteration;
        }
    }

    void printRatios() const
    {
        std::printf("\nTime for 16 MiB / time for 1 MiB (linear: about 16, goal <= 20)\n");
        for (const auto &[name, bySize] : m_times) {
            const auto small = bySize.find("1");
            const auto large = bySize.find("16");
            // A missing size or a zero small time is skipped, so there is no division by zero.
            if (small == bySize.end() || large == bySize.end() || small->second <= 0) {
                continue;
            }
            // For example, 2.0 ms and 34.0 ms give 17.0, which is "ok".
            const double ratio = large->second / small->second;
            std::printf("  %-32s %6.1f  %s\n", name.c_str(), ratio,
                        ratio <= 20.0 ? "ok" : "ABOVE GOAL");
        }
    }

private:
    // Benchmark name, then size argument, then seconds per iteration.
    std::map<std::string, std::map<std::string, double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Leftover arguments that the library did not recognise end the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after RunSpecifiedBenchmarks returns, when every run has been reported.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
