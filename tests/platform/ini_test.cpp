// Labels: threaded
#include "platform/ini.h"
#include "testing/support/permission_bits.h"
#include "tests/platform/ini_whole_file.h"

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tess {
namespace {

namespace fs = std::filesystem;

// GBK samples: 中 D6 D0, 文 CE C4.
const Text Zhong = "\xD6\xD0";
const Text Wen = "\xCE\xC4";

// Reads the whole file as raw bytes, so CR LF pairs and zero bytes come back unchanged for the
// byte-for-byte checks. A missing file gives an empty string, because the failed stream makes the
// two iterators meet at once; the dangling-link cases rely on this.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates, then writes exactly bytes.size() bytes. The length comes from the string_view and not
// from a terminator, so zero bytes made by bytes() reach the file.
void writeAll(const fs::path &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the string from the literal's full array size less its terminating zero, so zero bytes
// inside the literal are kept. A std::string made from a plain const char* would stop at the first
// one. Example: bytes("ab\0cd") has N = 6 and gives the 5 bytes a, b, zero, c, d.
template <std::size_t N> std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// Each test gets a fresh temporary folder, which is deleted with the fixture, so no file or link
// carries over between tests.
class IniFile : public ::testing::Test
{
protected:
    fs::path folder() const { return fs::path(m_folder.path().toStdString()); }
    fs::path file() const { return folder() / "Config.ini"; }
    // Files left beside Config.ini other than itself (a temporary that was not cleaned up).
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> names;
        // Lists the folder itself and not the file's parent, because the link tests put names
        // there that are not Config.ini.
        for (const auto &entry : fs::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            // link.ini and target are made on purpose by the link tests. Any other name is
            // something a write left behind.
            if (name != "Config.ini" && name != "link.ini" && name != "target") {
                names.push_back(name);
            }
        }
        return names;
    }

private:
    QTemporaryDir m_folder;
};

// ---- reading ----

struct ReadCase
{
    // The name is printed by PrintTo and becomes the gtest parameter name through the lambda in
    // the instantiation, so it must be unique and use only letters and digits.
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    Text value;
};

// Without this overload gtest prints the struct's raw bytes. With it, a failing case shows just
// its name.
void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class IniRead : public IniFile, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(IniRead, GivesTheValueAsTheProfileReaderDoes)
{
    // The content is written raw, so each case decides its own line breaks, zero bytes and binary
    // junk.
    writeAll(file(), GetParam().content);
    EXPECT_EQ(ini::readValue(file(), GetParam().section, GetParam().key), GetParam().value);
}

// 20000 bytes is well past the reader's limit, so the cut is what the case checks.
const std::string LongAscii(20000, 'a');
// Each pass adds two bytes, so the loop ends at exactly 12000 bytes with lead bytes at every even
// offset. The limit's last byte, offset 10238, is then a lead byte. Keeping it would leave half a
// character, so the read gives 10238 bytes, as the long-GBK read case expects.
const std::string LongGbk = [] {
    std::string s; // puts a lead byte on the limit's last byte
    while (s.size() < 12000) {
        s += Zhong;
    }
    return s;
}();

// Zhong and Wen are used as whole two-byte characters. Where a case's value is empty, a missing
// key, missing section, binary file or empty file reads exactly like a present empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"PlainValue", "[canshu]\r\nzazhiid=123\r\n", "canshu", "zazhiid", "123"},
        ReadCase{"MissingKey", "[canshu]\r\nzazhiid=123\r\n", "canshu", "zdkl", ""},
        ReadCase{"MissingSection", "[canshu]\r\nzazhiid=123\r\n", "peizhi", "zazhiid", ""},
        ReadCase{"KeyOfAnotherSection", "[peizhi]\r\ncaishu=1\r\n[canshu]\r\nx=2\r\n", "canshu",
                 "caishu", ""},
        ReadCase{"NamesIgnoreAsciiCase", "[CanShu]\r\nZaZhiID=7\r\n", "canshu", "zazhiid", "7"},
        ReadCase{"BlanksAroundKeyAndValue", "  [ canshu ]\r\n\t zazhiid \t=  12 3 \t\r\n", "canshu",
                 "zazhiid", "12 3"},
        ReadCase{"ValueEndsAtCrLf", "[peizhi]\r\ncaishu=130|1\r\n2|3\r\n", "peizhi", "caishu",
                 "130|1"},
        ReadCase{"ValueEndsAtLf", "[peizhi]\ncaishu=130|1\n2|3\n", "peizhi", "caishu", "130|1"},
        ReadCase{"ValueEndsAtLoneCr", "[peizhi]\rcaishu=130|1\r2|3", "peizhi", "caishu", "130|1"},
        ReadCase{"EmptyValueIsAKey", "[canshu]\r\ntaobaourl=\r\n", "canshu", "taobaourl", ""},
        ReadCase{"EqualsInsideValue", "[a]\r\nk=x=y\r\n", "a", "k", "x=y"},
        ReadCase{"LastLineWithoutBreak", "[a]\r\nk=v", "a", "k", "v"},
        ReadCase{"GbkValue", "[a]\r\nk=" + Zhong + Wen + "\r\n", "a", "k", Zhong + Wen},
        ReadCase{"ZeroByteEndsValue", bytes("[a]\r\nk=ab\0cd\r\n"), "a", "k", "ab"},
        ReadCase{"LineWithoutEqualsIsNoKey", "[a]\r\nk\r\nk=2\r\n", "a", "k", "2"},
        ReadCase{"FirstKeyWins", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},
        ReadCase{"OnlyFirstSectionOfName", "[a]\r\nx=1\r\n[a]\r\nk=2\r\n", "a", "k", ""},
        ReadCase{"CommentLineIsNoKey", "[a]\r\n;k=1\r\nk=2\r\n", "a", "k", "2"},
        ReadCase{"KeyBeforeAnySection", "k=1\r\n[a]\r\nk=2\r\n", "a", "k", "2"},
        // The profile reader gives back 10239 bytes at most (its buffer less the zero).
        ReadCase{"LongValueCutAtLimit", "[a]\r\nk=" + LongAscii + "\r\n", "a", "k",
                 LongAscii.substr(0, 10239)},
        ReadCase{"LongGbkValueNeverSplitsACharacter", "[a]\r\nk=" + LongGbk + "\r\n", "a", "k",
                 LongGbk.substr(0, 10238)},
        // The euro sign is the single byte 0x80: it fits the limit's last byte.
        ReadCase{"EuroSignOnTheLimitIsKept",
                 "[a]\r\nk=" + std::string(10238, 'r') + "\x80\x80" + "\r\n", "a", "k",
                 std::string(10238, 'r') + "\x80"},
        ReadCase{"BinaryFile",
                 bytes("\x7F"
                       "ELF\0\0\xFF\xFE[a]\0k=1"),
                 "a", "k", ""},
        ReadCase{"EmptyFile", "", "a", "k", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing file is not an error for the reader: it reads as empty, like a missing key.
TEST_F(IniFile, MissingFileReadsEmpty)
{
    EXPECT_EQ(ini::readValue(file(), "canshu", "zazhiid"), "");
}

TEST_F(IniFile, FolderOrPipeInItsPlaceReadsEmptyWithoutWaiting)
{
    // A folder takes the file's place: the read gives nothing, the write fails, and the folder is
    // left standing.
    fs::create_directory(file());
    EXPECT_EQ(ini::readValue(file(), "canshu", "zazhiid"), "");
    EXPECT_FALSE(ini::writeValue(file(), "canshu", "zazhiid", "1"));
    EXPECT_TRUE(fs::is_directory(file()));
    // The folder is empty, so remove works and the same path can take the FIFO.
    fs::remove(file());

    // The FIFO has no writer. A plain blocking open for reading would wait here forever, so this
    // part hangs rather than fails if the reader opens the path without care.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(ini::readValue(file(), "canshu", "zazhiid"), "");
    EXPECT_FALSE(ini::writeValue(file(), "canshu", "zazhiid", "1"));
    EXPECT_TRUE(fs::is_fifo(file()));
}

// ---- writing ----

struct WriteCase
{
    // nullopt means the test writes no file before the call. after is the whole expected file,
    // compared byte for byte.
    const char *name;
    std::optional<std::string> before; // nullopt: no file
    const char *section;
    const char *key;
    Text value;
    std::string after;
};

void PrintTo(const WriteCase &c, std::ostream *out)
{
    *out << c.name;
}

class IniWrite : public IniFile, public ::testing::WithParamInterface<WriteCase>
{
};

// Besides the exact content, this checks that a successful write leaves no temporary beside the
// file.
TEST_P(IniWrite, ChangesOnlyItsKey)
{
    const WriteCase &c = GetParam();
    if (c.before) {
        writeAll(file(), *c.before);
    }
    ASSERT_TRUE(ini::writeValue(file(), c.section, c.key, c.value));
    EXPECT_EQ(readAll(file()), c.after);
    EXPECT_TRUE(strayFiles().empty());
}

// The cases show that a write keeps every other byte, including each line's own break and binary
// junk. The key line is rewritten in the caller's spelling (ZDKL becomes zdkl). A new key goes
// after the section's last non-blank line, ahead of blank lines. A value is cut at its first line
// break. Only the first of two same keys changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"CreatesTheFile", std::nullopt, "peizhi", "caishu", "130|1",
                  "[peizhi]\r\ncaishu=130|1\r\n"},
        WriteCase{"ReplacesTheKeyInPlace",
                  "; made by hand\r\n[canshu]\r\ntaobaourl=5\r\nzazhiid=1\r\nzdkl=1\r\n[x]\r\n",
                  "canshu", "zazhiid", "123",
                  "; made by hand\r\n[canshu]\r\ntaobaourl=5\r\nzazhiid=123\r\nzdkl=1\r\n[x]\r\n"},
        WriteCase{"KeepsEachLinesOwnBreak", "[a]\nk=1\nother = 2 \r\n", "a", "k", "9",
                  "[a]\nk=9\nother = 2 \r\n"},
        WriteCase{"KeyNamedInAnotherCase", "[CANSHU]\r\nZDKL=0\r\n", "canshu", "zdkl", "1",
                  "[CANSHU]\r\nzdkl=1\r\n"},
        WriteCase{"NewKeyAfterTheSectionsLastLine",
                  "[canshu]\r\nzdkl=1\r\n\r\n\r\n[peizhi]\r\ncaishu=x\r\n", "canshu", "zazhiid",
                  "7", "[canshu]\r\nzdkl=1\r\nzazhiid=7\r\n\r\n\r\n[peizhi]\r\ncaishu=x\r\n"},
        WriteCase{"NewKeyInEmptySection", "[canshu]\r\n[peizhi]\r\n", "canshu", "zdkl", "0",
                  "[canshu]\r\nzdkl=0\r\n[peizhi]\r\n"},
        WriteCase{"NewKeyInLastSectionWithoutBreak", "[canshu]\r\nzdkl=1", "canshu", "zazhiid", "7",
                  "[canshu]\r\nzdkl=1\r\nzazhiid=7\r\n"},
        WriteCase{"NewSectionAtTheEnd", "[canshu]\r\nzdkl=1\r\n", "peizhi", "caishu", "",
                  "[canshu]\r\nzdkl=1\r\n[peizhi]\r\ncaishu=\r\n"},
        WriteCase{"NewSectionAfterLastLineWithoutBreak", "[canshu]\r\nzdkl=1", "peizhi", "caishu",
                  "r", "[canshu]\r\nzdkl=1\r\n[peizhi]\r\ncaishu=r\r\n"},
        WriteCase{"EmptyValueKeepsTheKey", "[canshu]\r\ntaobaourl=5\r\n", "canshu", "taobaourl", "",
                  "[canshu]\r\ntaobaourl=\r\n"},
        WriteCase{"ValueCutAtItsLineBreak", "[peizhi]\r\ncaishu=old\r\n", "peizhi", "caishu",
                  "130|1\r\n[canshu]\r\nzdkl=1", "[peizhi]\r\ncaishu=130|1\r\n"},
        WriteCase{"OnlyTheFirstOfTwoSameKeys", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "3",
                  "[a]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"BinaryBytesAroundStayAsTheyWere",
                  bytes("\xFF\xFE\0junk\x1A\r\n[a]\r\nk=1\r\n\0\0"), "a", "k", Zhong + Wen,
                  bytes("\xFF\xFE\0junk\x1A\r\n[a]\r\nk=") + Zhong + Wen + bytes("\r\n\0\0")}),
    [](const auto &info) { return std::string(info.param.name); });

// Writes the keys one by one into a file that does not exist yet, so the first call makes it and
// the others add to the section.
TEST_F(IniFile, WrittenValuesReadBack)
{
    const std::vector<std::pair<std::string, Text>> values = {
        {"taobaourl", "12345"}, {"zazhiid", Zhong + Wen}, {"zdkl", "1"}, {"empty", ""}};
    for (const auto &[key, value] : values) {
        ASSERT_TRUE(ini::writeValue(file(), "canshu", key, value));
    }
    // 12000 bytes is past the read limit, so the read below gives back only ini::ValueLimit bytes
    // of it.
    ASSERT_TRUE(ini::writeValue(file(), "peizhi", "caishu", std::string(12000, 'r')));
    for (const auto &[key, value] : values) {
        EXPECT_EQ(ini::readValue(file(), "canshu", key), value) << key;
    }
    EXPECT_EQ(ini::readValue(file(), "peizhi", "caishu"), std::string(ini::ValueLimit, 'r'));
}

// A value longer than a read can give back is stored only as far as a read goes, so a huge
// notice record does not make every later write copy megabytes; what a read gives stays
// as it was, and a value under the limit is stored byte for byte.
struct StoredCase
{
    // storedWhole means the written file must equal the reference file byte for byte. Otherwise
    // only the read result and the size bound are checked.
    const char *name;
    std::string value;
    bool storedWhole;
};

void PrintTo(const StoredCase &c, std::ostream *out)
{
    *out << c.name;
}

class IniStoredValue : public IniFile, public ::testing::WithParamInterface<StoredCase>
{
};

TEST_P(IniStoredValue, IsNoLongerThanAReadAndReadsAsBefore)
{
    const StoredCase &c = GetParam();
    const std::string head = "[peizhi]\r\ncaishu=";
    // The value stored whole, as the writer used to store it.
    const fs::path whole = folder() / "whole.ini";
    // The reference file holds the value whole, written raw without going through the writer, so
    // its read gives what the value read as before any cutting.
    writeAll(whole, head + c.value + "\r\n");
    ASSERT_TRUE(ini::writeValue(file(), "peizhi", "caishu", c.value));

    // The two reads must agree: cutting the stored value must never change what a read gives.
    EXPECT_EQ(ini::readValue(file(), "peizhi", "caishu"),
              ini::readValue(whole, "peizhi", "caishu"));
    // Leading blanks are skipped by the reader, so they are allowed on top of the limit.
    // find_first_not_of gives npos for an all-blank value, and min clamps that to the value's
    // size. Example: " \t " + LongAscii gives 3.
    const std::size_t blanks = std::min(c.value.find_first_not_of(" \t"), c.value.size());
    // The bound is the section and key head, the leading blanks, at most ini::ValueLimit bytes of
    // content, and the closing CR LF (2).
    EXPECT_LE(fs::file_size(file()), head.size() + blanks + ini::ValueLimit + 2);
    if (c.storedWhole) {
        // EXPECT_TRUE on == keeps a failure from printing both files, which can run to megabytes.
        EXPECT_TRUE(readAll(file()) == readAll(whole));
    }
    fs::remove(whole);
}

// LoneLeadByteAtTheEnd is short, so its dangling lead byte is still stored whole. In the cases
// marked false, the writer may drop what a read would never give back: trailing blanks, bytes past
// the limit, or half a character.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniStoredValue,
    ::testing::Values(StoredCase{"Record", "130|1|a/|b/|x|y|z|1|m", true},
                      StoredCase{"AtTheLimit", std::string(ini::ValueLimit, 'r'), true},
                      StoredCase{"BlanksPastTheLimitAreNoContent",
                                 "  " + std::string(ini::ValueLimit - 1, 'r') + " \t ", false},
                      StoredCase{"LoneLeadByteAtTheEnd", "ab\x81", true},
                      StoredCase{"Megabytes", std::string(4 * 1024 * 1024, 'r'), false},
                      StoredCase{"GbkWithALeadByteOnTheLimit", LongGbk, false},
                      StoredCase{"GbkEndingOnTheLimit", "a" + LongGbk, false},
                      StoredCase{"EuroSignOnTheLimit",
                                 std::string(ini::ValueLimit - 1, 'r') + "\x80" + "b" + LongAscii,
                                 false},
                      StoredCase{"BlanksBeforeALongValue", " \t " + LongAscii, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniFile, ReadOnlyFileIsLeftAsItWas)
{
    const std::string before = "[canshu]\r\nzdkl=1\r\n";
    writeAll(file(), before);
    // Read bits only, for owner and group: the write must fail without touching the content or
    // leaving a temporary.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(ini::writeValue(file(), "canshu", "zdkl", "0"));
    EXPECT_EQ(readAll(file()), before);
    EXPECT_EQ(ini::readValue(file(), "canshu", "zdkl"), "1");
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(IniFile, WriteKeepsTheFilesPermissions)
{
    writeAll(file(), "[a]\r\nk=1\r\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(ini::writeValue(file(), "a", "k", "2"));
    // perms::mask drops everything but the permission bits. The 0600 mode set above must survive
    // the write.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A program folder that takes no new file (a read-only share, an installer's folder) but
// holds a writable Config.ini: the settings are still saved, in the file where it stands.
TEST_F(IniFile, FolderWithoutWriteAccessChangesTheFileWhereItStands)
{
    writeAll(file(), "[canshu]\r\nzazhiid=12345\r\nzdkl=1\r\n");
    // Read and search only: no new name can be made in the folder, but Config.ini itself stays
    // writable.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        const testing::PermissionBitsObeyed obeyed;
        // The folder must really refuse, also to root, or the test proves nothing.
        ASSERT_FALSE(std::ofstream(folder() / "probe")) << "the read-only folder took a file";
        // The second write adds a whole new section, so both a changed key and an added section
        // work without a temporary beside the file.
        EXPECT_TRUE(ini::writeValue(file(), "canshu", "zazhiid", "7"));
        EXPECT_TRUE(ini::writeValue(file(), "peizhi", "caishu", "130|1"));
        // Other.ini does not exist and cannot be created here, so this write fails.
        EXPECT_FALSE(ini::writeValue(folder() / "Other.ini", "a", "k", "1"));
    }
    // Write access is given back before the checks so the temporary folder can be removed
    // afterwards.
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(readAll(file()), "[canshu]\r\nzazhiid=7\r\nzdkl=1\r\n[peizhi]\r\ncaishu=130|1\r\n");
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(IniFile, MissingFolderFailsQuietly)
{
    // The writer does not make missing folders: with no parent folder the call just returns false.
    EXPECT_FALSE(ini::writeValue(folder() / "gone" / "Config.ini", "a", "k", "1"));
}

TEST_F(IniFile, LinkedFileIsChangedAndTheLinkKept)
{
    const fs::path target = folder() / "target";
    writeAll(target, "[a]\r\nk=1\r\n");
    const fs::path link = folder() / "link.ini";
    // Both link.ini and target are names that strayFiles() skips on purpose.
    fs::create_symlink(target, link);
    ASSERT_TRUE(ini::writeValue(link, "a", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(link));
    // The write goes through the link into the target, and the link stays a link rather than being
    // replaced by a plain file.
    EXPECT_EQ(readAll(target), "[a]\r\nk=2\r\n");
}

// A Config.ini that is a link naming a file not made yet: the write makes that file and
// keeps the link, as for a link to a file that exists.
struct DanglingLinkCase
{
    const char *name;
    // Links are made in this order. A relative path is resolved from the link's own folder, so
    // "target" names folder()/target.
    std::vector<std::pair<const char *, const char *>> links; // link name, what it names
    bool absolute; // the links name their files by absolute paths
    bool written;
};

void PrintTo(const DanglingLinkCase &c, std::ostream *out)
{
    *out << c.name;
}

class IniDanglingLink : public IniFile, public ::testing::WithParamInterface<DanglingLinkCase>
{
};

TEST_P(IniDanglingLink, WritesTheFileTheLinkNames)
{
    const DanglingLinkCase &c = GetParam();
    for (const auto &[name, named] : c.links) {
        // absolute turns each named path into folder()/named. Otherwise it is written into the
        // link as given.
        fs::create_symlink(c.absolute ? folder() / named : fs::path(named), folder() / name);
    }
    EXPECT_EQ(ini::writeValue(file(), "a", "k", "2"), c.written);
    for (const auto &link : c.links) {
        EXPECT_TRUE(fs::is_symlink(folder() / link.first)) << link.first;
    }
    // When the write must fail, target never comes to exist, and readAll() of a missing file gives
    // "".
    EXPECT_EQ(readAll(folder() / "target"), c.written ? "[a]\r\nk=2\r\n" : "");
    EXPECT_EQ(ini::readValue(file(), "a", "k"), c.written ? "2" : "");
    // The IntoAMissingFolder case must not make the folder named by its link.
    EXPECT_FALSE(fs::exists(folder() / "gone"));
    EXPECT_TRUE(strayFiles().empty());
}

// ChainOfLinks resolves Config.ini to link.ini to target. In LoopOfLinks each link names the
// other, so no file can be reached and the write must fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniDanglingLink,
    ::testing::Values(
        DanglingLinkCase{"RelativeLink", {{"Config.ini", "target"}}, false, true},
        DanglingLinkCase{"AbsoluteLink", {{"Config.ini", "target"}}, true, true},
        DanglingLinkCase{
            "ChainOfLinks", {{"Config.ini", "link.ini"}, {"link.ini", "target"}}, false, true},
        DanglingLinkCase{"IntoAMissingFolder", {{"Config.ini", "gone/target"}}, false, false},
        DanglingLinkCase{
            "LoopOfLinks", {{"Config.ini", "link.ini"}, {"link.ini", "Config.ini"}}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Root's Config.ini, 0644, and a program run by another user in a folder it may write: the
// file's owner may write it, this process may not, so the write fails and the file keeps
// its content and its owner. Root plays the other user by obeying permission bits for a
// file given to another owner; any other user cannot give a file away.
TEST_F(IniFile, FileThisProcessMayNotWriteIsLeftAsItWas)
{
    // Only root can give a file to another owner with chown, so other users skip the test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to another owner";
    }
    constexpr uid_t OtherOwner = 65534;
    const std::string before = "[canshu]\r\nzdkl=1\r\n";
    writeAll(file(), before);
    ASSERT_EQ(::chown(file().c_str(), OtherOwner, OtherOwner), 0);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    {
        const testing::PermissionBitsObeyed obeyed;
        // The file must really refuse this process, or the test proves nothing.
        ASSERT_FALSE(std::ofstream(file(), std::ios::app))
            << "the file of another owner took a write";
        EXPECT_FALSE(ini::writeValue(file(), "canshu", "zdkl", "0"));
    }
    // The content must be as before after the refused write.
    EXPECT_EQ(readAll(file()), before);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The owner must be unchanged. A write that replaced the file with a new one made by this root
    // process would have left root as the owner.
    EXPECT_EQ(info.st_uid, OtherOwner);
    EXPECT_TRUE(strayFiles().empty());
}

// Each refused name would, if written, add a bracket, an equals sign or a line break that changes
// how the file parses: an empty section, a section with ] and a break, a key with =, a key with a
// break.
TEST_F(IniFile, NamesThatWouldBreakTheFormatAreRefused)
{
    EXPECT_FALSE(ini::writeValue(file(), "", "k", "1"));
    EXPECT_FALSE(ini::writeValue(file(), "a]\r\n[b", "k", "1"));
    EXPECT_FALSE(ini::writeValue(file(), "a", "k=x", "1"));
    EXPECT_FALSE(ini::writeValue(file(), "a", "k\r\nz", "1"));
    // A refused write must not even create the file.
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(IniFile, HugeFileIsReadAndChangedPieceByPiece)
{
    // 24 MB in one line before the section, and a long line after it.
    std::string content(24 * 1024 * 1024, 'z');
    // The 24 MB line comes before the section and the 300000-byte line after it, so both must be
    // passed over and kept.
    content += "\r\n[canshu]\r\nzdkl=1\r\n" + std::string(300000, 'q') + "\r\n";
    writeAll(file(), content);
    EXPECT_EQ(ini::readValue(file(), "canshu", "zdkl"), "1");
    ASSERT_TRUE(ini::writeValue(file(), "canshu", "zdkl", "0"));
    std::string expected = content;
    // 6 is the length of "zdkl=1". The expected file differs from the old one in just that value
    // byte.
    expected.replace(expected.find("zdkl=1"), 6, "zdkl=0");
    // EXPECT_TRUE avoids printing two 24 MB strings on a failure.
    EXPECT_TRUE(readAll(file()) == expected);
}

// ---- never a torn file ----

TEST_F(IniFile, ReaderNeverSeesHalfAWrite)
{
    // 40 keys of 50000 bytes each make every write slow enough for reads to land in the middle of
    // one.
    writeManyKeys(file());
    std::atomic<bool> done{false};
    std::thread writer([this, &done] {
        for (int round = 0; round < 60; ++round) {
            ini::writeValue(file(), "peizhi", "round", std::to_string(round));
        }
        done = true;
    });
    int reads = 0;
    // Reads run for as long as the writer thread is busy. Each pass checks that every key is
    // whole.
    while (!done) {
        expectWholeFile(file());
        ++reads;
    }
    writer.join();
    // At least one check must have run while the writer was busy, or the test proved nothing.
    EXPECT_GT(reads, 0);
    // The last of the 60 rounds writes 59.
    EXPECT_EQ(ini::readValue(file(), "peizhi", "round"), "59");
}

// Each thread adds 30 keys to its own section. All 60 can survive only if no write saves a copy
// read before the other thread's write.
TEST_F(IniFile, TwoWritersKeepEachOthersKeys)
{
    std::thread first([this] {
        for (int i = 0; i < 30; ++i) {
            ini::writeValue(file(), "canshu", "first" + std::to_string(i), "1");
        }
    });
    std::thread second([this] {
        for (int i = 0; i < 30; ++i) {
            ini::writeValue(file(), "peizhi", "second" + std::to_string(i), "2");
        }
    });
    first.join();
    second.join();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ini::readValue(file(), "canshu", "first" + std::to_string(i)), "1");
        EXPECT_EQ(ini::readValue(file(), "peizhi", "second" + std::to_string(i)), "2");
    }
}

} // namespace
} // namespace tess
