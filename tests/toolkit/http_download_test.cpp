// Labels: threaded
#include "platform/text.h"
#include "testing/support/closed_port.h"
#include "testing/support/standin.h"
#include "testing/support/standin_bodies.h"
#include "testing/support/unresolvable_host.h"
#include "tests/http_test_env.h"
#include "toolkit/http_download.h"

#include <QTemporaryDir>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tess {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

testing::StandIn &standIn()
{
    static const auto service = std::make_unique<testing::StandIn>();
    return *service;
}

ByteArray pattern(std::size_t from, std::size_t length)
{
    ByteArray out(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        out[i] = testing::bigBodyByte(from + i);
    return out;
}

void writeFile(const fs::path &path, std::string_view bytes)
{
    // Binary mode keeps bytes such as \r\n unchanged; an existing file is overwritten.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ByteArray readBytes(const fs::path &path)
{
    return text::readFileBytes(path);
}

class Download : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = fs::path(m_dir.path().toStdString());
        target = folder / "rv_update.zip";
        partial = folder / "rv_update.zip.tmp";
        play(Json::object());
        standIn().reset();
    }

    // The update server's section with `settings` added to its base path.
    void play(Json settings)
    {
        // Every update scenario is served under /soft/, which is the path archiveUrl builds.
        settings["base"] = "/soft/";
        standIn().setScenario(Json{{"update", settings}}.dump());
    }

    static Text archiveUrl(std::string_view query = {})
    {
        // The query is appended exactly as given.
        return standIn().url("/soft/zujian/rv_update.zip") + std::string(query);
    }

    DownloadResult fetch(const Text &url, bool headOnly = false)
    {
        // Downloads to target with numbering off; headOnly selects a head-only request.
        return HttpDownloadFile(url, target.string(), total, downloaded, false, 0, headOnly);
    }

    Json lastRecord() const
    {
        const auto records = standIn().records("update");
        // With no records this returns a null Json, which equals no number, so a check such as
        // lastRecord()["range"] == -1 fails instead of throwing.
        return records.empty() ? Json() : Json::parse(records.back());
    }

    QTemporaryDir m_dir;
    fs::path folder, target, partial;
    // A new fixture is built for each test, so every test starts with both counters at zero.
    ByteCounter total = 0, downloaded = 0;
};

TEST_F(Download, FreshFileLandsAtTheTargetWithItsCounters)
{
    play({{"size", 100000}});
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_EQ(readBytes(target), pattern(0, 100000));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(total.load(), 100000);
    EXPECT_EQ(downloaded.load(), 100000);
    // A range of -1 in the record means that no Range header was sent.
    EXPECT_EQ(lastRecord()["range"], -1);
}

TEST_F(Download, FreshRequestIsTableBByteForByte)
{
    ByteArray body = "untouched";
    const Text url = standIn().url("/echo?x=1&y=%E4");
    // With an empty local path and a body pointer the download stays in memory, and the echo
    // answers with the request it received, so body holds exactly the bytes that were sent, cookie
    // line included.
    EXPECT_EQ(HttpDownloadFile(url, "", total, downloaded, false, 0, false, "a=b; c=d", &body),
              DownloadOk);
    // The Host line carries the port because the URL names one; the port-80 test further down
    // shows the form without a port.
    const std::string host = "127.0.0.1:" + std::to_string(standIn().port());
    EXPECT_EQ(body, "GET /echo?x=1&y=%E4 HTTP/1.1\r\n"
                    "Accept: */*\r\n"
                    "Accept-Language: zh-cn\r\n"
                    "Host: " +
                        host +
                        "\r\n"
                        "Connection: Keep-Alive\r\n"
                        "Cookie: a=b; c=d\r\n"
                        "\r\n");
}

TEST_F(Download, RangeRequestIsTableAByteForByte)
{
    // The echo answers 200 to the Range request, so the partial file starts again and
    // the target holds the request alone.
    writeFile(partial, "abc");
    const Text url = standIn().url("/echo");
    // The partial file holds 3 bytes, so the request asks for bytes=3- and uses a header set of
    // its own, with Connection: close.
    EXPECT_EQ(HttpDownloadFile(url, target.string(), total, downloaded), DownloadOk);
    const std::string host = "127.0.0.1:" + std::to_string(standIn().port());
    EXPECT_EQ(readBytes(target),
              "GET /echo HTTP/1.1\r\n"
              "Host: " +
                  host +
                  "\r\n"
                  "Accept: */*\r\n"
                  "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
                  "Range: bytes=3-\r\n"
                  "Pragma: no-cache\r\n"
                  "Cache-Control: no-cache\r\n"
                  "Connection: close\r\n"
                  "\r\n");
}

TEST_F(Download, PartialFileIsResumedWithRange)
{
    play({{"size", 90000}});
    writeFile(partial, pattern(0, 30000));
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_EQ(readBytes(target), pattern(0, 90000));
    EXPECT_EQ(total.load(), 90000);
    EXPECT_EQ(lastRecord()["range"], 30000);
    EXPECT_EQ(lastRecord()["status"], 206);
}

TEST_F(Download, RangeIgnoredRestartsThePartialFile)
{
    play({{"size", 50000}, {"ignore_range", true}});
    // 'Z' bytes never match the pattern, so a target equal to the pattern shows that the old
    // partial file was discarded rather than extended.
    writeFile(partial, ByteArray(20000, 'Z'));
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_EQ(readBytes(target), pattern(0, 50000));
    EXPECT_EQ(total.load(), 50000);
    EXPECT_EQ(lastRecord()["status"], 200);
}

TEST_F(Download, CompletePartialFileGets416AndStays)
{
    play({{"size", 4000}});
    writeFile(partial, pattern(0, 4000));
    // The partial file already holds all 4000 bytes, so bytes=4000- gets 416. That counts as a bad
    // status line, leaves the partial file as it was, and gives the same result on a repeat.
    EXPECT_EQ(fetch(archiveUrl()), BadStatusLine);
    EXPECT_EQ(fetch(archiveUrl()), BadStatusLine);
    EXPECT_EQ(lastRecord()["status"], 416);
    EXPECT_EQ(readBytes(partial), pattern(0, 4000));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Download, ExistingTargetIsReplaced)
{
    play({{"size", 3000}});
    writeFile(target, "old archive");
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_EQ(readBytes(target), pattern(0, 3000));
}

TEST_F(Download, EmptyResourceGivesAnEmptyFile)
{
    play({{"size", 0}});
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(Download, MissingFolderWritesNothingAndFails)
{
    play({{"size", 3000}});
    target = folder / "missing" / "rv_update.zip";
    // With no folder to write into, the download ends as SizeMismatch and creates nothing.
    EXPECT_EQ(fetch(archiveUrl()), SizeMismatch);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Download, HeadOnlySetsTheTotalAndTouchesNothing)
{
    play({{"size", 70000}});
    // Preset so that the check below can show a head-only call leaves downloaded alone.
    downloaded = 77;
    EXPECT_EQ(fetch(archiveUrl(), true), DownloadOk);
    EXPECT_EQ(total.load(), 70000);
    EXPECT_EQ(downloaded.load(), 77);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(partial));

    writeFile(partial, pattern(0, 1000));
    EXPECT_EQ(fetch(archiveUrl(), true), DownloadOk);
    EXPECT_EQ(total.load(), 70000);
    // Even head-only, an existing partial file adds a Range of its size, yet total stays at the
    // whole 70000 and the partial file is left unchanged.
    EXPECT_EQ(lastRecord()["range"], 1000);
    EXPECT_EQ(readBytes(partial), pattern(0, 1000));
}

TEST_F(Download, MemoryModeKeepsTheBodyAndNeverLooksForAPartialFile)
{
    play({{"size", 40000}});
    ByteArray body = "old";
    // Memory mode replaces the caller's "old" body with the received bytes and sends no Range
    // header.
    EXPECT_EQ(HttpDownloadFile(archiveUrl(), "", total, downloaded, false, 0, false, {}, &body),
              DownloadOk);
    EXPECT_EQ(body, pattern(0, 40000));
    EXPECT_EQ(lastRecord()["range"], -1);
}

TEST_F(Download, MemoryModeWithAShortBodyIsStillOk)
{
    // Dropping after 1000 of 40000 bytes still gives DownloadOk in memory mode, whereas the same
    // drop in file mode gives SizeMismatch (DroppedAfterBytes below).
    play({{"size", 40000}, {"drop_after", 1000}});
    ByteArray body;
    EXPECT_EQ(HttpDownloadFile(archiveUrl(), "", total, downloaded, false, 0, false, {}, &body),
              DownloadOk);
    EXPECT_EQ(body, pattern(0, 1000));
    EXPECT_EQ(downloaded.load(), 1000);
}

TEST_F(Download, MemoryModeWithoutAHeadKeepsTheCallersBody)
{
    ByteArray body = "kept";
    // The head stops partway through a field and is never completed, so no head arrives; the
    // caller's body stays "kept" and the result is still DownloadOk.
    play({{"head", "HTTP/1.1 200 OK\r\nContent-Le"}, {"size", 0}});
    EXPECT_EQ(HttpDownloadFile(archiveUrl(), "", total, downloaded, false, 0, false, {}, &body),
              DownloadOk);
    EXPECT_EQ(body, "kept");
}

// --- Misbehaving servers --------------------------------------------------------------

struct Misbehaviour
{
    const char *name;
    const char *settings; // JSON added to the update section
    bool withPartial;     // a partial file of 10000 bytes is there first
    DownloadResult result;
    bool complete; // the target holds the whole resource
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Misbehaviour &c, std::ostream *out)
{
    *out << c.name;
}

class MisbehavingServer : public Download, public ::testing::WithParamInterface<Misbehaviour>
{
};

TEST_P(MisbehavingServer, GivesTheResultAndNoWrongFile)
{
    const Misbehaviour &c = GetParam();
    Json settings = Json::parse(c.settings);
    // Set after parsing, so every case serves 60000 bytes whatever its settings.
    settings["size"] = 60000;
    play(settings);
    if (c.withPartial)
        writeFile(partial, pattern(0, 10000));
    // -5 is a value no download produces, so the BadStatusLine branch can show that the counters
    // were never written.
    total = -5;
    downloaded = -5;
    EXPECT_EQ(fetch(archiveUrl()), c.result);
    if (c.complete) {
        EXPECT_EQ(readBytes(target), pattern(0, 60000));
        EXPECT_EQ(downloaded.load(), total.load());
    } else {
        EXPECT_FALSE(fs::exists(target));
    }
    if (c.result == SizeMismatch) {
        // A size mismatch removes the partial file as well.
        EXPECT_FALSE(fs::exists(partial));
    }
    if (c.result == BadStatusLine) {
        EXPECT_EQ(total.load(), -5);
        EXPECT_EQ(downloaded.load(), -5);
        // A bad status line keeps an existing partial file and creates none.
        EXPECT_EQ(fs::exists(partial), c.withPartial);
    }
}

// DownloadOk covers heads split into pieces, slow drips, an ignored Range and a 206 that correctly
// continues the partial file. SizeMismatch covers received bytes that disagree with Content-Length
// or the total, a Content-Range that is missing, garbled or does not continue the partial file, a
// 206 answering a request that had no Range, and lengths beyond 32 or 64 bits. BadStatusLine
// covers a first line that is not an HTTP/1.1 2xx, including HTTP/1.0 and 404. A head cut off
// before its end gives SizeMismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingServer,
    ::testing::Values(
        Misbehaviour{"HeadSplitOverPackets", R"({"split_head": 5})", false, DownloadOk, true},
        Misbehaviour{"HeadSplitWhileResuming", R"({"split_head": 9})", true, DownloadOk, true},
        Misbehaviour{"SlowDrip", R"({"drip_bytes": 3000, "drip_ms": 5})", false, DownloadOk, true},
        Misbehaviour{"RangeIgnored", R"({"ignore_range": true})", true, DownloadOk, true},
        // A 206 is appended only where its Content-Range says it continues the partial file.
        Misbehaviour{"RangeAnsweredFromTheStart", R"({"serve_from": 0})", true, DownloadOk, true},
        Misbehaviour{"RangeAnsweredFromTheStartButShort",
                     R"({"serve_from": 0, "content_range": "bytes 0-49999/60000",
                         "content_length": "50000", "drop_after": 50000})",
                     true, SizeMismatch, false},
        Misbehaviour{"RangeAnsweredFromElsewhere", R"({"serve_from": 20000})", true, SizeMismatch,
                     false},
        // The file must reach the total the range names, not the part's own length.
        Misbehaviour{"RangeNamingALargerTotal",
                     R"({"content_range": "bytes 10000-10099/60000", "content_length": "100",
                         "drop_after": 100})",
                     true, SizeMismatch, false},
        Misbehaviour{"RangeWhosePartIsShorterThanItsRange",
                     R"({"content_length": "100", "drop_after": 100})", true, SizeMismatch, false},
        // A part that nobody asked for is no whole file, wherever it starts.
        Misbehaviour{
            "PartialContentToAFreshRequest",
            R"({"head": "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 20000-59999/60000\r\nContent-Length: 40000\r\n\r\n", "drop_after": 40000})",
            false, SizeMismatch, false},
        Misbehaviour{
            "PartialContentFromTheStartToAFreshRequest",
            R"({"head": "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-59999/60000\r\nContent-Length: 60000\r\n\r\n"})",
            false, SizeMismatch, false},
        Misbehaviour{"RangeWithoutContentRange", R"({"content_range": "missing"})", true,
                     SizeMismatch, false},
        Misbehaviour{"RangeWithGarbledContentRange", R"({"content_range": "bytes ten-/60000"})",
                     true, SizeMismatch, false},
        Misbehaviour{"RangeFromTheStartOfAnUnknownTotal",
                     R"({"serve_from": 0, "content_range": "bytes 0-59999/*"})", true, SizeMismatch,
                     false},
        Misbehaviour{
            "RangeFieldInLowerCase",
            R"({"head": "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 10000-59999/60000\r\nContent-Length: 50000\r\n\r\n"})",
            true, DownloadOk, true},
        Misbehaviour{"DroppedAfterBytes", R"({"drop_after": 5000})", false, SizeMismatch, false},
        Misbehaviour{"DroppedWhileResuming", R"({"drop_after": 5000})", true, SizeMismatch, false},
        Misbehaviour{"DroppedBeforeTheBody", R"({"drop_after": 0})", false, SizeMismatch, false},
        Misbehaviour{"ContentLengthMissing", R"({"content_length": "missing"})", false,
                     SizeMismatch, false},
        Misbehaviour{"ContentLengthTooLarge", R"({"content_length": "60500"})", false, SizeMismatch,
                     false},
        Misbehaviour{"ContentLengthTooSmall", R"({"content_length": "100"})", false, SizeMismatch,
                     false},
        Misbehaviour{"BytesBeyondTheTotal", R"({"extra": 500})", false, SizeMismatch, false},
        Misbehaviour{"ContentLengthBeyond32Bits", R"({"content_length": "3000000000"})", false,
                     SizeMismatch, false},
        Misbehaviour{"ContentLengthBeyond64Bits",
                     R"({"content_length": "99999999999999999999999999"})", false, SizeMismatch,
                     false},
        Misbehaviour{"NotHttp", R"({"head": "SSH-2.0-OpenSSH\r\n\r\n"})", true, BadStatusLine,
                     false},
        Misbehaviour{"Http10", R"({"head": "HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n"})",
                     false, BadStatusLine, false},
        Misbehaviour{"NotFound", R"({"head": "HTTP/1.1 404 Not Found\r\n\r\nHTTP/1.1 200"})", false,
                     BadStatusLine, false},
        Misbehaviour{"Status210", R"({"head": "HTTP/1.1 2100 OK\r\n\r\n"})", false, BadStatusLine,
                     false},
        Misbehaviour{"HeadThatNeverEnds", R"({"head": "HTTP/1.1 200 OK\r\nX: yyyyyyyyyy"})", false,
                     SizeMismatch, false},
        Misbehaviour{"GarbageHead", R"({"head": "\u0001\u0002\u00ff\r\n\r\n"})", false,
                     BadStatusLine, false}),
    [](const auto &info) { return std::string(info.param.name); });

// An update may come slowly, but every span of the answer time limit must bring 1 KiB a
// second: after a span that brought less, the transfer ends as one whose receive timed out,
// with no file left, whether the head or the body drips and however fast the spans before
// it were. The span is shortened to 300 ms (307 bytes); the drips send a block every 40 ms,
// so that a span holds eight of them.
struct FloorCase
{
    const char *name;
    const char *settings; // the update section
    DownloadResult result;
};

// Lets gtest print a case by its name.
void PrintTo(const FloorCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFloor : public Download, public ::testing::WithParamInterface<FloorCase>
{
};

TEST_P(DownloadFloor, EveryAnswerTimeSpanMustBringAKibibyteASecond)
{
    const FloorCase &c = GetParam();
    // Kept for the whole test, so the fetch below runs under the 300 ms span.
    const testing::ShortAnswerTimeLimit limit(std::chrono::milliseconds(300));
    const Json settings = Json::parse(c.settings);
    play(settings);
    EXPECT_EQ(fetch(archiveUrl()), c.result);
    if (c.result == DownloadOk) {
        EXPECT_EQ(readBytes(target), pattern(0, settings["size"].get<std::size_t>()));
    } else {
        EXPECT_FALSE(fs::exists(target));
    }
    // The partial file is gone whatever the result, so a slow transfer leaves nothing to resume.
    EXPECT_FALSE(fs::exists(partial));
}

// Each span holds eight 40 ms drips. AboveTheFloor brings 8 * 80 = 640 bytes per span, above 307;
// JustUnderTheFloor brings 8 * 36 = 288, below it; AFewBytesASecond brings about 3 * 3 = 9. In
// AFastSpanThenADrip the 60000-byte burst does not carry over, and the 288-byte spans after it end
// the transfer.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFloor,
    ::testing::Values(FloorCase{"AFewBytesASecond",
                                R"({"drip_bytes": 3, "drip_ms": 100, "size": 300})", SizeMismatch},
                      FloorCase{"AHeadThatDrips", R"({"split_head": 4, "size": 10})", SizeMismatch},
                      // 900 bytes a second for five seconds.
                      FloorCase{"JustUnderTheFloor",
                                R"({"drip_bytes": 36, "drip_ms": 40, "size": 4500})", SizeMismatch},
                      // 2000 bytes a second, over more than two spans.
                      FloorCase{"AboveTheFloor",
                                R"({"drip_bytes": 80, "drip_ms": 40, "size": 1600})", DownloadOk},
                      // The first span brings far more than the floor, the next ones too little.
                      FloorCase{
                          "AFastSpanThenADrip",
                          R"({"burst": 60000, "drip_bytes": 36, "drip_ms": 40, "size": 64500})",
                          SizeMismatch}),
    [](const auto &info) { return std::string(info.param.name); });

// Waits until `counter` shows `value`; false when it never does or runs past it.
bool waitForCount(const ByteCounter &counter, std::int32_t value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.load() < value && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return counter.load() == value;
}

std::int64_t sizeOnDisk(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A missing file gives -1 instead of an exception, so the check can compare it like any other
    // size.
    return error ? -1 : static_cast<std::int64_t>(size);
}

// The body bytes that come with the head are on the disk at once; later chunks are held
// until they make up the flush threshold (10240 bytes when none is given) and are then
// written together. The stand-in holds the transfer still after each chunk.
TEST_F(Download, BodyBytesWithTheHeadAreWrittenAtOnceAndLaterOnesInBlocksOfTheThreshold)
{
    // 1000 bytes come with the head, followed by three drips of 5120 bytes 150 ms apart, for 16360
    // bytes in all.
    play({{"size", 1000 + 3 * 5120}, {"burst", 1000}, {"drip_bytes", 5120}, {"drip_ms", 150}});
    auto download = std::async(std::launch::async, [this] { return fetch(archiveUrl()); });
    struct Point
    {
        std::int32_t received;
        std::int64_t onDisk;
    };
    // At 1000 bytes the head's bytes are already on disk. At 6120 one 5120-byte chunk is held,
    // which is under 10240, so the disk still shows 1000. At 11240 two chunks make 10240, which
    // reaches the threshold, and both are written.
    const Point points[] = {{1000, 1000}, {6120, 1000}, {11240, 11240}};
    for (const Point &point : points) {
        ASSERT_TRUE(waitForCount(downloaded, point.received)) << point.received;
        EXPECT_EQ(sizeOnDisk(partial), point.onDisk) << point.received;
    }
    EXPECT_EQ(download.get(), DownloadOk);
    EXPECT_EQ(readBytes(target), pattern(0, 1000 + 3 * 5120));
}

TEST_F(Download, UnannouncedEmptyBodyGivesAnEmptyFile)
{
    // No Content-Length, no body and a head in 8 pieces: the target must still be created, empty.
    play({{"size", 0}, {"content_length", "missing"}, {"split_head", 8}});
    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(Download, UnannouncedBodyInMemoryIsReadToTheEnd)
{
    play({{"size", 30000}, {"content_length", "missing"}});
    ByteArray body;
    EXPECT_EQ(HttpDownloadFile(archiveUrl(), "", total, downloaded, false, 0, false, {}, &body),
              DownloadOk);
    EXPECT_EQ(body, pattern(0, 30000));
    // No Content-Length means no total, so it stays 0 while the body is read until the connection
    // ends.
    EXPECT_EQ(total.load(), 0);
}

TEST_F(Download, EndlessHeadIsRefused)
{
    // 200000 bytes with no line end, and then the same after a valid status line; both are refused
    // as bad status lines rather than read without end.
    play({{"head", std::string(200000, 'A')}, {"size", 0}});
    EXPECT_EQ(fetch(archiveUrl()), BadStatusLine);
    play({{"head", "HTTP/1.1 200 OK\r\n" + std::string(200000, 'A')}, {"size", 0}});
    EXPECT_EQ(fetch(archiveUrl()), BadStatusLine);
}

TEST_F(Download, HugePartialFileFailsCleanly)
{
    {
        std::ofstream out(partial, std::ios::binary);
    }
    // 3000000000 bytes is more than a signed 32-bit count can hold; the download fails and removes
    // the partial file.
    fs::resize_file(partial, 3'000'000'000ull);
    EXPECT_EQ(fetch(archiveUrl()), SizeMismatch);
    EXPECT_FALSE(fs::exists(partial));
}

// A link at the partial file's name is no partial file of this download: it is not
// followed (no range asked from its target's size, nothing written through it) and never
// becomes the target; only the name is removed, and the next download starts afresh. A
// second name of another file is such a link too.
struct LinkCase
{
    const char *name;
    void (*make)(const fs::path &partial, const fs::path &outside);
    // false leaves the symbolic link dangling.
    bool outsideExists; // outside.txt is there, with its 100 bytes
};

void PrintTo(const LinkCase &c, std::ostream *out)
{
    *out << c.name;
}

class LinkAtThePartialName : public Download, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(LinkAtThePartialName, IsNeverFollowed)
{
    const LinkCase &c = GetParam();
    const fs::path outside = folder / "outside.txt";
    const ByteArray outsideBytes = pattern(7, 100);
    if (c.outsideExists)
        writeFile(outside, outsideBytes);
    c.make(partial, outside);
    EXPECT_EQ(fetch(archiveUrl()), SizeMismatch);
    EXPECT_TRUE(standIn().records("update").empty());
    // symlink_status also sees a dangling link, which exists() would follow and report as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));

    EXPECT_EQ(fetch(archiveUrl()), DownloadOk);
    EXPECT_EQ(lastRecord()["range"], -1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(readBytes(target), pattern(0, 65536));
    // A link count of 1 shows that the target is a file of its own, not another name of
    // outside.txt.
    EXPECT_EQ(fs::hard_link_count(target), 1u);
    EXPECT_EQ(fs::exists(outside), c.outsideExists);
    if (c.outsideExists) {
        EXPECT_EQ(readBytes(outside), outsideBytes);
        EXPECT_EQ(fs::hard_link_count(outside), 1u);
        EXPECT_FALSE(fs::equivalent(outside, target));
    }
}

// The hard link makes the partial name a second name of outside.txt, with no link visible in its
// status.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkAtThePartialName,
    ::testing::Values(
        LinkCase{"SymbolicLink",
                 [](const fs::path &p, const fs::path &o) { fs::create_symlink(o, p); }, true},
        LinkCase{"DanglingSymbolicLink",
                 [](const fs::path &p, const fs::path &o) { fs::create_symlink(o, p); }, false},
        LinkCase{"HardLink",
                 [](const fs::path &p, const fs::path &o) { fs::create_hard_link(o, p); }, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Download, CountersAreNotWrittenBeforeTheHead)
{
    total = 11;
    downloaded = 12;
    // A 404 whose body holds "HTTP/1.1 200": text after the head must not be read as a status
    // line, and the counters keep 11 and 12.
    EXPECT_EQ(fetch(standIn().url("/status?code=404&body=HTTP/1.1%20200")), BadStatusLine);
    EXPECT_EQ(total.load(), 11);
    EXPECT_EQ(downloaded.load(), 12);
}

// --- Addresses ------------------------------------------------------------------------

struct AddressCase
{
    const char *name;
    const char *url; // "PORT" stands for the stand-in's port, "FREE" for a closed one
};

void PrintTo(const AddressCase &c, std::ostream *out)
{
    *out << c.name;
}

class BadAddress : public Download, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(BadAddress, IsConnectFailed)
{
    std::string url = GetParam().url;
    if (const auto at = url.find("PORT"); at != std::string::npos)
        url.replace(at, 4, std::to_string(standIn().port()));
    EXPECT_EQ(fetch(url), ConnectFailed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(standIn().requests().empty());
}

// 65616 is above 65535, the largest 16-bit port; port 1 on loopback is taken to have no listener.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAddress,
    ::testing::Values(AddressCase{"NoHostPart", "http:"},
                      AddressCase{"EmptyHost", "http:///soft/zujian/rv_update.zip"},
                      AddressCase{"ColonWithoutPort",
                                  "http://127.0.0.1:/soft/zujian/rv_update.zip"},
                      AddressCase{"PortBeyond16Bits", "http://127.0.0.1:65616/soft/x"},
                      AddressCase{"UnresolvableName", tess::testing::kUnresolvableUrl},
                      AddressCase{"ClosedPort", "http://127.0.0.1:1/x"},
                      AddressCase{"LineBreakInPath",
                                  "http://127.0.0.1:PORT/soft/zujian/rv_update.zip\r\nX-A: b"}),
    [](const auto &info) { return std::string(info.param.name); });

// An address without a port connects to port 80 and names the host alone in its Host line.
TEST(DownloadAddress, WithoutAPortGoesToPort80AndNamesTheHostAlone)
{
    // Skipped, not failed, where port 80 cannot be taken.
    if (!testing::loopbackPortCanBeTaken(80))
        GTEST_SKIP() << "port 80 on 127.0.0.1 cannot be listened on here (no privilege, or it "
                        "is in use)";
    const testing::StandIn service({}, 80);
    ByteCounter total = 0, downloaded = 0;
    ByteArray body;
    EXPECT_EQ(HttpDownloadFile("http://127.0.0.1/echo?x=1", "", total, downloaded, false, 0, false,
                               {}, &body),
              DownloadOk);
    // Without a port in the URL the Host line holds the bare address.
    EXPECT_EQ(body, "GET /echo?x=1 HTTP/1.1\r\n"
                    "Accept: */*\r\n"
                    "Accept-Language: zh-cn\r\n"
                    "Host: 127.0.0.1\r\n"
                    "Connection: Keep-Alive\r\n"
                    "\r\n");
}

// --- Numbering ------------------------------------------------------------------------

struct NumberingCase
{
    const char *name;
    std::vector<const char *> present; // files made first, relative to the folder
    const char *target;
    const char *expected;
};

void PrintTo(const NumberingCase &c, std::ostream *out)
{
    *out << c.name;
}

class Numbering : public Download, public ::testing::WithParamInterface<NumberingCase>
{
};

TEST_P(Numbering, PicksAFreeNameNextToTheTarget)
{
    const NumberingCase &c = GetParam();
    // Created in every case, so that DotsInTheFolder has its folder; each present file holds "x".
    fs::create_directories(folder / "dir.with.dots");
    for (const char *name : c.present)
        writeFile(folder / name, "x");
    EXPECT_EQ(NumberedDownloadTarget((folder / c.target).string()), (folder / c.expected).string());
}

std::vector<const char *> baseAndNumbers(int count)
{
    // Static so that the c_str pointers returned stay valid after the call; the vector is refilled
    // on each call.
    static std::vector<std::string> names;
    names = {"base.ext"};
    for (int i = 1; i <= count; ++i)
        names.push_back("base(" + std::to_string(i) + ").ext");
    std::vector<const char *> out;
    for (const std::string &name : names)
        out.push_back(name.c_str());
    return out;
}

// Numbers go before the last dot of the file name only: a.tar.gz becomes a.tar(1).gz, a name with
// no dot gets the number at the end, and dots in a folder name do not count. A name already
// numbered moves on to the next number. With base.ext and base(1) to base(100) all present, the
// expected answer is base(100).ext.
INSTANTIATE_TEST_SUITE_P(
    Cases, Numbering,
    ::testing::Values(
        NumberingCase{"OneDot", {"base.ext"}, "base.ext", "base(1).ext"},
        NumberingCase{
            "OneDotAndFirstNumber", {"base.ext", "base(1).ext"}, "base.ext", "base(2).ext"},
        NumberingCase{"AlreadyNumbered", {"base(1).ext"}, "base(1).ext", "base(2).ext"},
        NumberingCase{"AllHundredTaken", baseAndNumbers(100), "base.ext", "base(100).ext"},
        NumberingCase{"NoDot", {"README"}, "README", "README(1)"},
        NumberingCase{"SeveralDots", {"a.tar.gz"}, "a.tar.gz", "a.tar(1).gz"},
        NumberingCase{"DotsInTheFolder",
                      {"dir.with.dots/file"},
                      "dir.with.dots/file",
                      "dir.with.dots/file(1)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Download, NumberIfExistsDownloadsNextToTheTarget)
{
    play({{"size", 2000}});
    writeFile(target, "mine");
    const Text localPath = target.string();
    // With numbering on, an existing target is left as it is and the download goes to the next
    // free name, rv_update(1).zip; the caller's localPath is still the target name afterwards.
    EXPECT_EQ(HttpDownloadFile(archiveUrl(), localPath, total, downloaded, true), DownloadOk);
    EXPECT_EQ(localPath, target.string());
    EXPECT_EQ(readBytes(target), "mine");
    EXPECT_EQ(readBytes(folder / "rv_update(1).zip"), pattern(0, 2000));
}

} // namespace
} // namespace tess
