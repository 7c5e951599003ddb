/*
 * Checks that PartialFile opens the partial name only when what stands there suits the mode,
 * appends to it, and moves it onto the target only when it is still the file it wrote and has
 * reached the total size. Each test works in a fresh temporary folder set up by the fixture. The
 * folder holds an "outside" file that links and hard links point at. Every case checks that this
 * file still reads "outside", which proves that nothing was written or moved through another name.
 */
#include "platform/partial_file.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tess {
namespace {

namespace fs = std::filesystem;
using files::PartialFile;

// Reads the whole file as raw bytes; a name that cannot be opened gives an empty string, so a
// missing target compares unequal to any content.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file; the temporary stream closes at the end of the statement, so the
// bytes are on disk before the caller reads them back.
void writeFile(const fs::path &path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class PartialFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = fs::path(m_dir.path().toStdString());
        partial = folder / "rv_update.zip.tmp";
        target = folder / "rv_update.zip";
        // Written before every test so that each case can compare it against its original content
        // afterwards.
        outside = folder / "outside.txt";
        writeFile(outside, "outside");
    }

    QTemporaryDir m_dir;
    fs::path folder, partial, target, outside;
};

// What may stand at the partial name, and whether each mode takes it.
struct NameCase
{
    const char *name;
    // Puts the case's object at the partial name; the second path is what links point to.
    void (*make)(const fs::path &partial, const fs::path &outside);
    bool freshOpens;
    bool resumeOpens;
};

// Makes gtest print the case's name in failure messages instead of the struct's raw bytes.
void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.name;
}

class WhatStandsAtTheName : public PartialFileTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(WhatStandsAtTheName, IsOpenedOnlyWhenItIsTheRightKindAndNeverThroughALink)
{
    const NameCase &c = GetParam();
    for (const PartialFile::Mode mode : {PartialFile::Mode::Fresh, PartialFile::Mode::Resume}) {
        std::error_code error;
        // Clears whatever the previous mode left, such as a file Fresh created; the error_code
        // overload keeps a missing name from throwing.
        fs::remove(partial, error);
        c.make(partial, outside);
        if (mode == PartialFile::Mode::Resume) {
            // A negative size means "not resumable", and it must agree with whether a Resume open
            // succeeds.
            EXPECT_EQ(files::resumableSize(partial) >= 0, c.resumeOpens);
        }
        PartialFile file(partial, mode);
        const bool expected = mode == PartialFile::Mode::Fresh ? c.freshOpens : c.resumeOpens;
        EXPECT_EQ(file.isOpen(), expected) << static_cast<int>(mode);
        EXPECT_EQ(file.append("new"), expected);
        EXPECT_EQ(readAll(outside), "outside");
        if (expected) {
            // A successful open must leave a plain file at the name, never a link, whatever the
            // case put there.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(partial)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhatStandsAtTheName,
    ::testing::Values(
        NameCase{"Nothing", [](const fs::path &, const fs::path &) {}, true, false},
        NameCase{"ARegularFile", [](const fs::path &p, const fs::path &) { writeFile(p, "old"); },
                 false, true},
        NameCase{"ALinkToAFile",
                 [](const fs::path &p, const fs::path &o) { fs::create_symlink(o, p); }, false,
                 false},
        // A second name of another file: what a resume wrote would land in that file.
        NameCase{"AHardLink",
                 [](const fs::path &p, const fs::path &o) { fs::create_hard_link(o, p); }, false,
                 false},
        NameCase{"ADanglingLink",
                 [](const fs::path &p, const fs::path &o) {
                     // The link points at a name that does not exist, so a Fresh open that
                     // followed it would create a file elsewhere.
                     fs::create_symlink(o.parent_path() / "nowhere", p);
                 },
                 false, false},
        NameCase{
            "APipe",
            [](const fs::path &p, const fs::path &) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            false, false},
        NameCase{"AFolder", [](const fs::path &p, const fs::path &) { fs::create_directory(p); },
                 false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// "abc" plus "def" gives 6 bytes, exactly the total passed to moveTo, so the move succeeds and the
// partial name is gone.
TEST_F(PartialFileTest, AResumedFileGrowsAtItsEnd)
{
    writeFile(partial, "abc");
    PartialFile file(partial, PartialFile::Mode::Resume);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.append("def"));
    EXPECT_EQ(readAll(partial), "abcdef");
    EXPECT_TRUE(file.moveTo(target, 6));
    EXPECT_EQ(readAll(target), "abcdef");
    EXPECT_FALSE(fs::exists(partial));
}

// The name may be changed from outside while the transfer runs: only the file written here,
// whole, is put in place, and a link is never moved there.
TEST_F(PartialFileTest, OnlyTheFileWrittenHereWholeIsMovedIntoPlace)
{
    struct Case
    {
        const char *name;
        void (*change)(const fs::path &partial, const fs::path &outside);
        // The total passed to moveTo; a move happens only if the file written here holds exactly
        // this many bytes.
        std::int64_t size;
        bool moved;
    };
    // "data" is 4 bytes: a total of 5 is refused as short. The link case uses 7, the length of
    // "outside", so a size check alone could not explain the refusal.
    const Case cases[] = {
        {"Unchanged", [](const fs::path &, const fs::path &) {}, 4, true},
        {"ShorterThanTheTotal", [](const fs::path &, const fs::path &) {}, 5, false},
        {"RemovedMeanwhile", [](const fs::path &p, const fs::path &) { fs::remove(p); }, 4, false},
        {"ReplacedByAnotherFile",
         [](const fs::path &p, const fs::path &) {
             fs::remove(p);
             writeFile(p, "evil");
         },
         4, false},
        {"ReplacedByALink",
         [](const fs::path &p, const fs::path &o) {
             fs::remove(p);
             fs::create_symlink(o, p);
         },
         7, false},
    };
    for (const Case &c : cases) {
        std::error_code error;
        fs::remove(partial, error);
        fs::remove(target, error);
        // Pre-filled so that a refused move can be told apart: the target must still read "old".
        writeFile(target, "old");
        PartialFile file(partial, PartialFile::Mode::Fresh);
        ASSERT_TRUE(file.isOpen()) << c.name;
        ASSERT_TRUE(file.append("data"));
        // The change comes after the write and before moveTo, as an outside process renaming
        // things mid-transfer would do.
        c.change(partial, outside);
        EXPECT_EQ(file.moveTo(target, c.size), c.moved) << c.name;
        EXPECT_FALSE(fs::is_symlink(target)) << c.name;
        EXPECT_EQ(readAll(target), c.moved ? "data" : "old") << c.name;
        EXPECT_EQ(readAll(outside), "outside") << c.name;
    }
}

} // namespace
} // namespace tess
