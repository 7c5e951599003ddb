// Labels: threaded
// A download cancelled from another thread keeps its partial file, and the next call
// resumes it; the counters read meanwhile never run backwards.
#include "platform/text.h"
#include "testing/support/standin.h"
#include "testing/support/standin_bodies.h"
#include "toolkit/http_download.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tess {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

ByteArray pattern(std::size_t length)
{
    ByteArray out(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = testing::bigBodyByte(i);
    return out;
}

TEST(DownloadCancel, PartialFileGrowsAcrossACancelAndCompletes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path target = fs::path(dir.path().toStdString()) / "rv_update.zip";
    const fs::path partial = target.string() + ".tmp";
    // 400000 bytes dripped 4096 at a time every 10 ms is about 98 blocks, close to a second of
    // transfer, which leaves the polling loop below time to cancel it partway through.
    testing::StandIn standIn(R"({"update": {"size": 400000, "drip_bytes": 4096, "drip_ms": 10}})");
    const Text url = standIn.url("/zujian/rv_update.zip");

    ByteCounter total = 0, downloaded = 0;
    DownloadResult result = DownloadOk;
    // The worker writes result, and this thread reads it only after the join below.
    std::thread worker([&] { result = HttpDownloadFile(url, target.string(), total, downloaded); });
    std::int32_t last = 0;
    bool monotonic = true;
    // Polls every 2 ms until 40000 bytes are counted, recording whether any read was smaller than
    // the one before it.
    while (downloaded.load() < 40000) {
        const std::int32_t now = downloaded.load();
        monotonic = monotonic && now >= last;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Called from this thread while the worker is still inside HttpDownloadFile.
    CancelDownload();
    worker.join();
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(result, DownloadCancelled);
    EXPECT_FALSE(fs::exists(target));
    const ByteArray kept = text::readFileBytes(partial);
    // The bounds are loose: at least 20000 bytes must be kept, although the counter passed 40000,
    // and fewer than the whole 400000.
    EXPECT_GE(kept.size(), 20000u);
    EXPECT_LT(kept.size(), 400000u);
    EXPECT_EQ(kept, pattern(kept.size()));

    // Without the drip the second call runs straight to the end.
    standIn.setScenario(R"({"update": {"size": 400000}})");
    total = 0;
    downloaded = 0;
    EXPECT_EQ(HttpDownloadFile(url, target.string(), total, downloaded), DownloadOk);
    EXPECT_EQ(text::readFileBytes(target), pattern(400000));
    EXPECT_FALSE(fs::exists(partial));
    const auto records = standIn.records("update");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(Json::parse(records.back())["range"], static_cast<long long>(kept.size()));
}

TEST(DownloadCancel, CancelWakesADownloadWaitingForData)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path target = fs::path(dir.path().toStdString()) / "rv_update.zip";
    testing::StandIn standIn(R"({"update": {"size": 1000, "split_head": 1}})");
    ByteCounter total = 0, downloaded = 0;
    // Atomic because the worker sets it while the loop below reads it.
    std::atomic<bool> done = false;
    DownloadResult result = DownloadOk;
    // /hang never answers: only the cancel can end this download before its 15 s wait.
    std::thread worker([&] {
        result = HttpDownloadFile(standIn.url("/hang"), target.string(), total, downloaded);
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // Keeps cancelling every 20 ms until the worker reports done, giving up after 10 s; that is
    // under the download's 15 s wait, so done being true shows that a cancel ended it.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        CancelDownload();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    EXPECT_TRUE(done);
    // No head arrived: the size check has nothing, and a cancel keeps whatever was there.
    EXPECT_EQ(result, DownloadCancelled);
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
} // namespace tess
