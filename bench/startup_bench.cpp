// From program start to the unlocked operation panel, against the stand-in service on
// loopback, and the program's memory once it idles after start-up (the help page's
// browser not yet made). The reference, measured in the same run, is a bare Qt Widgets
// program that shows one window: the ratios say what the tool costs beyond Qt itself.
// Goals: under 0.5 s to the unlocked panel, under 120 MB of memory.
#include "testing/support/notice_scenario.h"
#include "testing/support/program_copy.h"
#include "testing/support/standin.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *BareWindowArgument = "--bare-window";
constexpr const char *ReadyLine = "panel unlocked";

struct Run
{
    double seconds = 0;
    double pssMegabytes = 0;
    double rssMegabytes = 0;
};

// Pss and Rss of a process, in MB.
std::pair<double, double> memoryOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    double pss = 0;
    double rss = 0;
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Pss:") {
                pss = parts[1].toDouble() / 1024.0;
            } else if (parts.size() >= 2 && parts[0] == "Rss:") {
                rss = parts[1].toDouble() / 1024.0;
            }
        }
    }
    return {pss, rss};
}

// Starts `program`, waits until it writes `ready` to its error output, lets it idle a
// moment, reads its memory and ends it.
std::optional<Run> measure(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, const QByteArray &ready)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto start = Clock::now();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        return std::nullopt;
    }
    QByteArray errors;
    std::optional<Clock::time_point> readyAt;
    while (!readyAt && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        errors += process.readAllStandardError();
        if (errors.contains(ready)) {
            readyAt = Clock::now();
        }
        if (Clock::now() - start > std::chrono::seconds(30)) {
            break;
        }
    }
    if (!readyAt) {
        std::fprintf(stderr, "%s did not get ready:\n%s\n", qPrintable(program),
                     errors.constData());
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // Idle: whatever start-up left running has settled.
    QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("0.5")});
    const auto [pss, rss] = memoryOf(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return Run{std::chrono::duration<double>(*readyAt - start).count(), pss, rss};
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

void report(benchmark::State &state, const std::optional<Run> &run)
{
    if (!run) {
        state.SkipWithError("the program did not get ready");
        return;
    }
    state.SetIterationTime(run->seconds);
    state.counters["pss_MB"] = benchmark::Counter(run->pssMegabytes);
    state.counters["rss_MB"] = benchmark::Counter(run->rssMegabytes);
}

void BM_BareQtWindow(benchmark::State &state)
{
    for (auto _ : state) {
        report(state, measure(QCoreApplication::applicationFilePath(),
                              {QString::fromLatin1(BareWindowArgument)}, childEnvironment(),
                              QByteArray("window shown")));
    }
}

void BM_StartToUnlockedPanel(benchmark::State &state)
{
    tess::testing::StandIn standIn(tess::testing::noticeScenario({"130|1|a/|b/|x|y|z|0|m"}));
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("TESSARINE_NOTICE_URL1"),
                       QString::fromStdString(tess::testing::noticeUrl1(standIn.baseUrl())));
    environment.insert(QStringLiteral("TESSARINE_NOTICE_URL2"),
                       QString::fromStdString(tess::testing::noticeUrl2(standIn.baseUrl())));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("tessarine.startup.info=true"));
    // A copy in a folder of its own: the files beside the built program are the demo's.
    const tess::testing::ProgramCopy copy(QStringLiteral(TESSARINE_PROGRAM_PATH));
    if (!copy.isValid()) {
        state.SkipWithError("no copy of the program");
        return;
    }
    for (auto _ : state) {
        report(state, measure(copy.program(), {}, environment, QByteArray(ReadyLine)));
    }
}

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToUnlockedPanel)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The reference: a Qt Widgets program that shows one window and says so.
int bareWindow(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(668, 650);
    window.show();
    QTimer::singleShot(0, [] { std::fputs("window shown\n", stderr); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], BareWindowArgument) == 0) {
        return bareWindow(argc, argv);
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
