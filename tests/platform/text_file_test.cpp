// The framework's whole-file read: regular files only, never an exception, never a wait.
#include "platform/text.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tess::text {
namespace {

using namespace std::string_literals;
using Status = FileRead::Status;

// Checks readRegularFile, readFileBytes and readFile together against one entry per case: a
// regular file with given bytes, nothing at all, a folder, or a FIFO with no writer. Each case
// expects a status and raw bytes from readRegularFile, the same bytes from readFileBytes, and from
// readFile the text cut before a zero byte or Ctrl-Z. make builds the entry after SetUp has
// confirmed the temporary folder. gtest makes a new fixture, and so a new folder, per case, so the
// fixed name file.txt never meets an earlier case's entry.
enum class Kind { RegularFile, Missing, Folder, Fifo };

struct FileCase
{
    const char *name;
    Kind kind;
    std::string content; // of a regular file
    Status status;
    // bytes is what readRegularFile and readFileBytes must both give; asText is what readFile must
    // give.
    std::string bytes;
    std::string asText;
};

class WholeFileReadTest : public ::testing::TestWithParam<FileCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    std::filesystem::path make(const FileCase &c) const
    {
        const std::filesystem::path path =
            std::filesystem::path(m_folder.path().toStdString()) / "file.txt";
        switch (c.kind) {
        case Kind::RegularFile:
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before any read.
            std::ofstream(path, std::ios::binary) << c.content;
            break;
        case Kind::Missing:
            break;
        case Kind::Folder:
            std::filesystem::create_directory(path);
            break;
        case Kind::Fifo:
            // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and
            // make returns the path.
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        }
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_P(WholeFileReadTest, ReadsRegularFilesOnlyAndNeverThrows)
{
    const FileCase &c = GetParam();
    const std::filesystem::path path = make(c);

    const FileRead read = readRegularFile(path);

    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(readFileBytes(path), c.bytes);
    EXPECT_EQ(readFile(path), c.asText);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileReadTest,
    ::testing::Values(FileCase{"Bytes", Kind::RegularFile, "ab\xD6\xD0\r\n", Status::Read,
                               "ab\xD6\xD0\r\n", "ab\xD6\xD0\r\n"},
                      FileCase{"TextEndsAtZero", Kind::RegularFile, "ab\0cd"s, Status::Read,
                               "ab\0cd"s, "ab"},
                      FileCase{"TextEndsAtCtrlZ", Kind::RegularFile,
                               "ab\x1A"
                               "cd",
                               Status::Read,
                               "ab\x1A"
                               "cd",
                               "ab"},
                      FileCase{"EmptyFile", Kind::RegularFile, "", Status::Read, "", ""},
                      FileCase{"Missing", Kind::Missing, "", Status::Missing, "", ""},
                      FileCase{"Folder", Kind::Folder, "", Status::Unreadable, "", ""},
                      // Opening a FIFO for reading would wait for a writer for ever.
                      FileCase{"FifoWithoutWriter", Kind::Fifo, "", Status::Unreadable, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tess::text
