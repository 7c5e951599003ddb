// Labels: threaded
// The end's temporary folders: removed when the end begins, never in the middle of a write
// into them, and nothing is written into one once the end has begun. The end cannot be
// undone, so each case runs in a process of its own (a death test, which ends with the
// code the case returns).
#include "platform/program_end.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tess {
namespace {

namespace fs = std::filesystem;

enum Failure {
    NotMade = 1,
    WriteRefusedBeforeTheEnd,
    FolderGoneDuringTheWrite,
    FolderKept,
    WrittenAfterTheEnd,
    MadeAfterTheEnd,
};

// Ends a thread's write while another thread begins the end, then checks what is left.
int endDuringAWrite(const fs::path &root)
{
    const fs::path folder = root / "staging";
    const program_end::TemporaryFolder staging(folder);
    if (!staging.made())
        return NotMade;
    std::thread ender;
    bool landed = false;
    const bool wrote = staging.write([&] {
        ender = std::thread([] { program_end::begin(); });
        // The end has begun: it waits for this write before it removes the folder. Watched
        // for a while, which can only miss a removal, never make one.
        while (!program_end::begun())
            std::this_thread::yield();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (fs::exists(folder) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::ofstream(folder / "last.bin") << "last block";
        landed = fs::exists(folder / "last.bin");
    });
    ender.join();
    if (!wrote)
        return WriteRefusedBeforeTheEnd;
    if (!landed)
        return FolderGoneDuringTheWrite;
    if (fs::exists(folder))
        return FolderKept;
    bool ran = false;
    if (staging.write([&ran] { ran = true; }) || ran)
        return WrittenAfterTheEnd;
    const program_end::TemporaryFolder later(root / "later");
    if (later.made() || fs::exists(root / "later"))
        return MadeAfterTheEnd;
    return 0;
}

TEST(TemporaryFolder, EndWaitsForAWriteUnderWayThenRemovesTheFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    EXPECT_EXIT(std::_Exit(endDuringAWrite(root)), ::testing::ExitedWithCode(0), "");
}

TEST(TemporaryFolder, GoesWithItsOwnerBeforeTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path folder = fs::path(dir.path().toStdString()) / "staging";
    {
        const program_end::TemporaryFolder staging(folder);
        ASSERT_TRUE(staging.made());
        EXPECT_TRUE(program_end::isTemporaryFolder(folder));
        EXPECT_TRUE(staging.write([&] { std::ofstream(folder / "part.bin") << "part"; }));
        // A folder of that name is not made twice, and the one that failed removes nothing.
        const program_end::TemporaryFolder again(folder);
        EXPECT_FALSE(again.made());
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(program_end::isTemporaryFolder(folder));
}

} // namespace
} // namespace tess
