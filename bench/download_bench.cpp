// Throughput of the resumable download against libcurl fetching the same 200 MB file from
// the stand-in's update server on loopback, both into a file, and the memory the download
// holds meanwhile. Reports the ratio; asserts nothing.
#include "testing/support/standin.h"
#include "toolkit/http_download.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr long long FileBytes = 200LL * 1024 * 1024;
constexpr int Rounds = 3;
constexpr double ThroughputGoal = 0.8;
// Memory counts as flat when the peak grows by less than this over the whole transfer.
constexpr long long FlatKiB = 8 * 1024;

std::size_t writeToFile(char *data, std::size_t size, std::size_t count, void *file)
{
    // fwrite returns whole items written, and multiplying by size gives bytes. A short write
    // returns less than libcurl handed over, which makes libcurl stop the transfer.
    return std::fwrite(data, size, count, static_cast<std::FILE *>(file)) * size;
}

double curlSeconds(const std::string &url, const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    // Only the transfer is timed; setting up the handle and closing the file are not.
    const auto start = std::chrono::steady_clock::now();
    curl_easy_perform(easy);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(easy);
    std::fclose(file);
    std::filesystem::remove(path);
    return seconds;
}

double downloadSeconds(const std::string &url, const std::string &path, bool &ok)
{
    tess::ByteCounter total = 0, downloaded = 0;
    const auto start = std::chrono::steady_clock::now();
    const tess::DownloadResult result =
        tess::HttpDownloadFile(url, path, total, downloaded, false, 20480);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A round counts as complete only when the result is DownloadOk, the total counter reached
    // FileBytes, and the file on disk has that size.
    ok = result == tess::DownloadOk && total.load() == FileBytes &&
         std::filesystem::file_size(path) == static_cast<std::uintmax_t>(FileBytes);
    // The file is removed, so every run starts without it.
    std::filesystem::remove(path);
    return seconds;
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long long statusKiB(const std::string &key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // For example, "VmHWM:   52344 kB" gives 52344: std::stoll skips the blanks and stops at "
        // kB". A missing key gives -1.
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    tess::InitWinsockModule();
    tess::testing::StandIn standin(R"({"update": {"size": )" + std::to_string(FileBytes) + "}}");
    const std::string url = standin.url("/zujian/rv_update.zip");
    const std::string path = folder.path().toStdString() + "/rv_update.zip";

    // One warm-up of each, so neither pays for first-touch costs.
    bool ok = true;
    curlSeconds(url, path);
    // The warm-up's flag is written into ok, so a failed warm-up also shows as incomplete.
    downloadSeconds(url, path, ok);

    // The peak is read after both warm-ups, so what they first touched is not counted as growth.
    const long long peakBefore = statusKiB("VmHWM");
    double curlBest = 1e9, downloadBest = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        curlBest = std::min(curlBest, curlSeconds(url, path));
        bool roundOk = false;
        downloadBest = std::min(downloadBest, downloadSeconds(url, path, roundOk));
        ok = ok && roundOk;
    }
    const long long peakAfter = statusKiB("VmHWM");

    const double mib = static_cast<double>(FileBytes) / (1024.0 * 1024.0);
    // Best times are divided curl over download, which equals the download's throughput over
    // curl's. For example, 0.5 s / 0.6 s gives 0.83, which meets 0.8.
    const double ratio = curlBest / downloadBest;
    std::printf("file: %.0f MiB over loopback, best of %d rounds each\n", mib, Rounds);
    std::printf("libcurl: %.1f MiB/s\nHttpDownloadFile: %.1f MiB/s%s\n", mib / curlBest,
                mib / downloadBest, ok ? "" : " (a transfer did NOT complete)");
    std::printf("throughput ratio: %.2f (goal >= %.2f) %s\n", ratio, ThroughputGoal,
                ratio >= ThroughputGoal ? "met" : "NOT met");
    const long long growth = peakAfter - peakBefore;
    std::printf("peak memory: %lld KiB before, %lld KiB after, growth %lld KiB: %s\n", peakBefore,
                peakAfter, growth, growth < FlatKiB ? "flat" : "NOT flat");
    // The exit status is 1 only when some transfer did not complete; missed goals still return 0.
    return ok ? 0 : 1;
}
