#include "platform/zip.h"
#include "testing/support/update_archive.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace tess {
namespace {

namespace fs = std::filesystem;
using zip::Entry;
using zip::UnpackResult;

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below `root`, relative, so a test sees anything written anywhere in it.
std::set<std::string> listing(const fs::path &root)
{
    std::set<std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(entry.path(), root).string());
    return out;
}

class Unpack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = fs::path(m_dir.path().toStdString());
        target = root / "program";
        fs::create_directories(target);
        archive = root / "rv_update.zip";
        std::ofstream(target / "Config.ini") << "[peizhi]\r\n";
    }

    UnpackResult unpack() { return zip::unpackVerified(archive, target, signer.publicKeyHex()); }

    QTemporaryDir m_dir;
    fs::path root, target, archive;
    testing::UpdateSigner signer;
    const std::vector<Entry> entries{{"rv_update.exe", "updater bytes"},
                                     {"skins/", ""},
                                     {"skins/28.qss", "QWidget {}"},
                                     {"Data/readme.txt", std::string("a\0b", 3)}};
};

TEST_F(Unpack, SignedArchiveLandsInTheTargetAndTheStagingFolderGoes)
{
    std::ofstream(target / "rv_update.exe") << "old";
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    EXPECT_EQ(readAll(target / "rv_update.exe"), "updater bytes");
    EXPECT_EQ(readAll(target / "skins" / "28.qss"), "QWidget {}");
    EXPECT_EQ(readAll(target / "Data" / "readme.txt"), std::string("a\0b", 3));
    EXPECT_EQ(listing(target), (std::set<std::string>{"Config.ini", "rv_update.exe", "skins",
                                                      "skins/28.qss", "Data", "Data/readme.txt"}));
}

TEST_F(Unpack, ManifestListsEveryEntryInOrder)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    std::string manifest, comment;
    ASSERT_TRUE(zip::readManifest(archive, manifest, comment));
    EXPECT_EQ(manifest, zip::manifestOf(entries));
    EXPECT_EQ(comment, signer.commentFor(entries));
}

struct TamperCase
{
    const char *name;
    std::function<std::vector<Entry>(std::vector<Entry>)> change;
};

void PrintTo(const TamperCase &c, std::ostream *out)
{
    *out << c.name;
}

class TamperedArchive : public Unpack, public ::testing::WithParamInterface<TamperCase>
{
};

TEST_P(TamperedArchive, IsNotUnpacked)
{
    ASSERT_TRUE(signer.writeTampered(archive, entries, GetParam().change(entries)));
    const auto before = listing(target);
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    EXPECT_EQ(listing(target), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, TamperedArchive,
                         ::testing::Values(TamperCase{"EntryChanged",
                                                      [](std::vector<Entry> e) {
                                                          e[0].data = "evil bytes!!!";
                                                          return e;
                                                      }},
                                           TamperCase{"EntryAdded",
                                                      [](std::vector<Entry> e) {
                                                          e.push_back({"extra.exe", "x"});
                                                          return e;
                                                      }},
                                           TamperCase{"EntryDropped",
                                                      [](std::vector<Entry> e) {
                                                          e.pop_back();
                                                          return e;
                                                      }},
                                           TamperCase{"EntryRenamed",
                                                      [](std::vector<Entry> e) {
                                                          e[2].name = "skins/29.qss";
                                                          return e;
                                                      }},
                                           TamperCase{"EntriesReordered",
                                                      [](std::vector<Entry> e) {
                                                          std::swap(e[0], e[3]);
                                                          return e;
                                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Unpack, UnsignedArchiveIsNotUnpacked)
{
    ASSERT_TRUE(zip::writeArchive(archive, entries, ""));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    EXPECT_FALSE(fs::exists(target / "rv_update.exe"));
}

TEST_F(Unpack, ArchiveSignedByAnotherKeyIsNotUnpacked)
{
    const testing::UpdateSigner other;
    ASSERT_TRUE(other.writeSigned(archive, entries));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    EXPECT_FALSE(fs::exists(target / "rv_update.exe"));
}

TEST_F(Unpack, GarbledCommentIsNotASignature)
{
    ASSERT_TRUE(zip::writeArchive(archive, entries,
                                  std::string(zip::CommentPrefix) + std::string(128, 'z')));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
}

struct UnsafeCase
{
    const char *name;
    const char *entry;
};

void PrintTo(const UnsafeCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnsafeEntry : public Unpack, public ::testing::WithParamInterface<UnsafeCase>
{
};

TEST_P(UnsafeEntry, RefusesTheWholeSignedArchive)
{
    const std::vector<Entry> hostile{{"good.txt", "fine"}, {GetParam().entry, "evil"}};
    EXPECT_FALSE(zip::isSafeEntryName(GetParam().entry));
    ASSERT_TRUE(signer.writeSigned(archive, hostile));
    const auto before = listing(root);
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_EQ(listing(root), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeEntry,
                         ::testing::Values(UnsafeCase{"ParentPart", "../evil.txt"},
                                           UnsafeCase{"ParentInside", "a/../../evil.txt"},
                                           UnsafeCase{"ParentBackslash", "..\\evil.txt"},
                                           UnsafeCase{"ParentMixed", "a\\..\\..\\evil.txt"},
                                           UnsafeCase{"Absolute", "/tmp/evil.txt"},
                                           UnsafeCase{"AbsoluteBackslash", "\\evil.txt"},
                                           UnsafeCase{"DriveLetter", "C:/evil.txt"},
                                           UnsafeCase{"DriveRelative", "c:evil.txt"},
                                           UnsafeCase{"LineBreak", "evil\n.txt"},
                                           UnsafeCase{"OnlyDots", "./"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Unpack, SymbolicLinkEntryIsRefused)
{
    std::vector<Entry> hostile{{"good.txt", "fine"}, {"link", "/etc/passwd"}};
    hostile[1].symlink = true;
    ASSERT_TRUE(signer.writeSigned(archive, hostile));
    const auto before = listing(root);
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_EQ(listing(root), before);
}

TEST_F(Unpack, DestinationBehindALinkIsRefused)
{
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, target / "sub");
    ASSERT_TRUE(signer.writeSigned(archive, {{"sub/evil.txt", "evil"}, {"ok.txt", "ok"}}));
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(target / "ok.txt"));
}

TEST_F(Unpack, CorruptArchivesWriteNothing)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    std::string bytes = readAll(archive);
    const auto before = listing(target);

    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    EXPECT_NE(unpack(), UnpackResult::Ok);
    EXPECT_EQ(listing(target), before);

    // A flipped byte inside the first entry's compressed data.
    const std::size_t data = bytes.find("rv_update.exe") + 13 + 2;
    bytes[data] = static_cast<char>(bytes[data] ^ 0x55);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_NE(unpack(), UnpackResult::Ok);
    EXPECT_EQ(listing(target), before);

    std::ofstream(archive, std::ios::binary | std::ios::trunc) << std::string(5000, '\x50');
    EXPECT_EQ(unpack(), UnpackResult::CannotOpen);
    fs::remove(archive);
    EXPECT_EQ(unpack(), UnpackResult::CannotOpen);
    EXPECT_EQ(listing(target), before);
}

TEST_F(Unpack, TooManyEntriesAreRefused)
{
    std::vector<Entry> many;
    for (std::size_t i = 0; i <= zip::MaxEntries; ++i)
        many.push_back({"f" + std::to_string(i), ""});
    ASSERT_TRUE(signer.writeSigned(archive, many));
    EXPECT_EQ(unpack(), UnpackResult::Corrupt);
    EXPECT_EQ(listing(target), std::set<std::string>{"Config.ini"});
}

TEST_F(Unpack, MissingTargetFolderIsAWriteFailure)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    EXPECT_EQ(zip::unpackVerified(archive, root / "missing", signer.publicKeyHex()),
              UnpackResult::WriteFailed);
    EXPECT_FALSE(fs::exists(root / "missing"));
}

} // namespace
} // namespace tess
