/*
 * Tests zip::unpackVerified, which checks an update archive's signed comment before it inflates
 * anything, then unpacks into a staging folder and moves the result into the target folder as a
 * whole or not at all. The Unpack fixture gives each test a temporary root that holds a target
 * folder with a Config.ini of the user's, and a signer whose public key unpacking is told to
 * trust. Small helpers read and patch raw archive bytes, such as header sizes and flags, to build
 * archives the signer would not write. Most refusals are checked by comparing full listings from
 * before and after.
 */
#include "platform/codepage.h"
#include "platform/zip.h"
#include "testing/support/update_archive.h"

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace tess {
namespace {

namespace fs = std::filesystem;
using zip::Entry;
using zip::UnpackResult;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because both
// iterators then start at end of stream.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below `root`, relative, so a test sees anything written anywhere in it.
std::set<std::string> listing(const fs::path &root)
{
    // A sorted set, so listings compare without regard to iteration order; folders appear as
    // entries of their own.
    std::set<std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(entry.path(), root).string());
    return out;
}

// Truncates first, so a shorter write leaves no tail of the old bytes.
void writeAll(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds the value from the highest byte down, so bytes 34 12 at width 2 give 0x1234; at() throws
// rather than read past the end.
std::uint32_t readLittle(const std::string &bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// Writes the lowest byte first and drops whatever does not fit in `width` bytes.
void writeLittle(std::string &bytes, std::size_t at, int width, std::uint32_t value)
{
    for (int i = 0; i < width; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
}

// The offsets of the central-directory headers of an archive written without a comment
// of its own length beyond the signature (found from the end record).
std::vector<std::size_t> centralHeaders(const std::string &bytes)
{
    // The end record's signature is searched from the back; in it, +10 holds the total entry count
    // and +16 the central directory's offset.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    std::vector<std::size_t> out;
    // Each central header is 46 fixed bytes followed by the name, extra field and comment, whose
    // lengths sit at +28, +30 and +32.
    std::size_t at = readLittle(bytes, end + 16, 4);
    for (std::uint32_t n = readLittle(bytes, end + 10, 2); n > 0; --n) {
        out.push_back(at);
        at += 46 + readLittle(bytes, at + 28, 2) + readLittle(bytes, at + 30, 2) +
              readLittle(bytes, at + 32, 2);
    }
    return out;
}

// Sets general-purpose flag `bit` of every entry, in its central and its local header
// (the local header's uncompressed size lies at +22, the central one's at +24).
std::string withFlag(std::string bytes, int bit)
{
    // The bit is set in both copies of the header, so a reader that trusts either one sees it.
    for (const std::size_t central : centralHeaders(bytes)) {
        writeLittle(bytes, central + 8, 2, readLittle(bytes, central + 8, 2) | 1u << bit);
        // +42 in the central header holds the offset of the entry's local header, whose flags sit
        // at +6.
        const std::size_t local = readLittle(bytes, central + 42, 4);
        writeLittle(bytes, local + 6, 2, readLittle(bytes, local + 6, 2) | 1u << bit);
    }
    return bytes;
}

// Each test gets a fresh temporary root; QTemporaryDir removes it with the fixture, so tests share
// no files.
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
        // A file of the user's that is not in any archive: every expected listing still holds it,
        // so an unpack must leave it alone.
        std::ofstream(target / "Config.ini") << "[peizhi]\r\n";
    }

    UnpackResult unpack() { return zip::unpackVerified(archive, target, signer.publicKeyHex()); }
    // Unpacks, counting the entry bytes inflated.
    UnpackResult unpackCounting(std::uint64_t &inflated)
    {
        inflated = 0;
        // The callback receives the byte count of each block inflated, and the lambda adds these
        // up.
        return zip::unpackVerified(archive, target, signer.publicKeyHex(),
                                   [&inflated](std::size_t bytes) { inflated += bytes; });
    }

    QTemporaryDir m_dir;
    fs::path root, target, archive;
    testing::UpdateSigner signer;
    // A folder entry, a nested file and data with a zero byte inside cover folders, subfolders and
    // binary content.
    const std::vector<Entry> entries{{"rv_update.exe", "updater bytes"},
                                     {"skins/", ""},
                                     {"skins/28.qss", "QWidget {}"},
                                     {"Data/readme.txt", std::string("a\0b", 3)}};
};

TEST_F(Unpack, SignedArchiveLandsInTheTargetAndTheStagingFolderGoes)
{
    // An older file under the same name shows that unpacking replaces existing files.
    std::ofstream(target / "rv_update.exe") << "old";
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    EXPECT_EQ(readAll(target / "rv_update.exe"), "updater bytes");
    EXPECT_EQ(readAll(target / "skins" / "28.qss"), "QWidget {}");
    EXPECT_EQ(readAll(target / "Data" / "readme.txt"), std::string("a\0b", 3));
    // The exact listing shows that the staging folder is gone and that nothing besides the entries
    // and Config.ini was added.
    EXPECT_EQ(listing(target), (std::set<std::string>{"Config.ini", "rv_update.exe", "skins",
                                                      "skins/28.qss", "Data", "Data/readme.txt"}));
}

TEST_F(Unpack, ManifestListsEveryEntryInOrder)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    std::string manifest, comment;
    // readManifest hands back the manifest and the comment stored in the archive, which must equal
    // what manifestOf and the signer compute from the same entries.
    ASSERT_TRUE(zip::readManifest(archive, manifest, comment));
    EXPECT_EQ(manifest, zip::manifestOf(entries));
    EXPECT_EQ(comment, signer.commentFor(entries));
}

struct TamperCase
{
    const char *name;
    // Maps the signed entries to the entries actually written into the archive.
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
    // The signed entries are `entries`, while the written ones are the changed list, so the
    // signature no longer matches what the archive holds.
    ASSERT_TRUE(signer.writeTampered(archive, entries, GetParam().change(entries)));
    const auto before = listing(target);
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    // A refused archive leaves the target exactly as it was.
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
                                                          // Only the order changes, yet the archive is still
                                                          // refused, so entry order is part of what is signed.
                                                          std::swap(e[0], e[3]);
                                                          return e;
                                                      }}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Unpack, UnsignedArchiveIsNotUnpacked)
{
    // An empty comment carries no signature at all.
    ASSERT_TRUE(zip::writeArchive(archive, entries, ""));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    EXPECT_FALSE(fs::exists(target / "rv_update.exe"));
}

TEST_F(Unpack, ArchiveSignedByAnotherKeyIsNotUnpacked)
{
    // A second signer, whose archive fails against the fixture signer's key.
    const testing::UpdateSigner other;
    ASSERT_TRUE(other.writeSigned(archive, entries));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
    EXPECT_FALSE(fs::exists(target / "rv_update.exe"));
}

TEST_F(Unpack, GarbledCommentIsNotASignature)
{
    // The prefix followed by 128 characters of the right count that are not hex digits.
    ASSERT_TRUE(zip::writeArchive(archive, entries,
                                  std::string(zip::CommentPrefix) + std::string(128, 'z')));
    EXPECT_EQ(unpack(), UnpackResult::BadSignature);
}

TEST_F(Unpack, EveryInflatedBlockIsReportedOnBothPasses)
{
    const std::vector<Entry> large{{"big.bin", std::string(1000000, 'x')}, {"small.txt", "abc"}};
    ASSERT_TRUE(signer.writeSigned(archive, large));
    std::uint64_t inflated = 0;
    EXPECT_EQ(unpackCounting(inflated), UnpackResult::Ok);
    // Checked once, then written once.
    EXPECT_EQ(inflated, 2u * 1000003u);
}

struct UninflatedCase
{
    const char *name;
    std::string comment;
};

void PrintTo(const UninflatedCase &c, std::ostream *out)
{
    *out << c.name;
}

class NotSigned : public Unpack, public ::testing::WithParamInterface<UninflatedCase>
{
};

// An archive small on the wire that inflates to a great deal is refused on its comment
// alone.
TEST_P(NotSigned, IsRefusedBeforeAnythingIsInflated)
{
    // Sixteen MiB of zero bytes deflate to very little, so the archive is small on disk but large
    // once inflated.
    const std::vector<Entry> bomb{{"rv_update.exe", std::string(16 * 1024 * 1024, '\0')}};
    ASSERT_TRUE(zip::writeArchive(archive, bomb, GetParam().comment));
    // Makes sure the archive really is small, so the test checks refusal of that shape and not of
    // a large file.
    ASSERT_LT(fs::file_size(archive), 100u * 1024);
    std::uint64_t inflated = 1;
    EXPECT_EQ(unpackCounting(inflated), UnpackResult::BadSignature);
    // Zero means the comment alone led to the refusal, with no block inflated.
    EXPECT_EQ(inflated, 0u);
    EXPECT_FALSE(fs::exists(target / "rv_update.exe"));
}

// 126 and 130 hex digits are refused as well as 128 non-hex characters, so the digits after the
// prefix must be hex and must be exactly 128 in number.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotSigned,
    ::testing::Values(
        UninflatedCase{"NoComment", ""}, UninflatedCase{"OtherComment", "release 2.0"},
        UninflatedCase{"PrefixAlone", std::string(zip::CommentPrefix)},
        UninflatedCase{"DigitsNotHex", std::string(zip::CommentPrefix) + std::string(128, 'z')},
        UninflatedCase{"DigitsTooFew", std::string(zip::CommentPrefix) + std::string(126, 'a')},
        UninflatedCase{"DigitsTooMany", std::string(zip::CommentPrefix) + std::string(130, 'a')}),
    [](const auto &info) { return std::string(info.param.name); });

// Patches the uncompressed sizes that the headers declare, so the archive claims more than the
// limit while its real data stays a few bytes.
TEST_F(Unpack, DeclaredSizesBeyondTheLimitAreRefusedBeforeAnythingIsInflated)
{
    ASSERT_TRUE(signer.writeSigned(archive, {{"a.bin", "aaaa"}, {"b.bin", "bbbb"}}));
    const std::string bytes = readAll(archive);
    const auto central = centralHeaders(bytes);
    ASSERT_EQ(central.size(), 2u);
    // One entry over the limit, and two that pass it together.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> declared{
        {zip::MaxUnpackedBytes + 1, 4}, {zip::MaxUnpackedBytes / 2 + 1, zip::MaxUnpackedBytes / 2}};
    for (const auto &[first, second] : declared) {
        // Each case starts again from the original bytes, so the second case does not inherit the
        // first case's sizes.
        std::string changed = bytes;
        for (const auto &[header, size] : {std::pair(central[0], first), {central[1], second}}) {
            // +24 in the central header and +22 in the local header, reached through the offset at
            // +42, both get the same size, so the two headers agree.
            writeLittle(changed, header + 24, 4, size);
            writeLittle(changed, readLittle(changed, header + 42, 4) + 22, 4, size);
        }
        writeAll(archive, changed);
        std::uint64_t inflated = 1;
        EXPECT_EQ(unpackCounting(inflated), UnpackResult::Corrupt);
        EXPECT_EQ(inflated, 0u);
        // Nothing was inflated and nothing was written, not even a staging folder.
        EXPECT_EQ(listing(target), std::set<std::string>{"Config.ini"});
    }
}

TEST_F(Unpack, GbkNameLandsUnderItsOwnName)
{
    const std::string name = codepage::fromUtf16(u"更新.txt", codepage::Gbk);
    // Pins the encoded bytes, so a change in the codepage fails here and not later as a missing
    // file.
    ASSERT_EQ(name, "\xB8\xFC\xD0\xC2.txt");
    ASSERT_TRUE(signer.writeSigned(archive, {{name, "new"}}));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    // The entry lands under the file name decoded from GBK, not under its raw bytes.
    EXPECT_EQ(readAll(target / fs::path(u"更新.txt")), "new");
}

std::string gbk(std::u16string_view text)
{
    return codepage::fromUtf16(text, codepage::Gbk);
}

struct GbkNameCase
{
    const char *name;
    std::vector<Entry> entries;
    // Paths are relative to the target; each one must hold exactly these bytes.
    std::map<std::string, std::string> files; // landed path (UTF-8) and bytes
    // Folders the unpack must create; listing them here lets the test compare the whole listing
    // exactly.
    std::set<std::string> folders;
};

void PrintTo(const GbkNameCase &c, std::ostream *out)
{
    *out << c.name;
}

class GbkName : public Unpack, public ::testing::WithParamInterface<GbkNameCase>
{
};

// 0x5C is also the second byte of many GBK characters (刓 is 84 5C, 乗 81 5C): there it
// separates no folders. A lead byte before "/" pairs with nothing, since "/" is no second
// byte, and the "/" separates.
TEST_P(GbkName, SplitsOnlyAtBackslashesOfTheirOwn)
{
    // Confirms that both characters end in byte 0x5C, which the cases below depend on.
    ASSERT_EQ(gbk(u"刓乗"), "\x84\x5C\x81\x5C");
    ASSERT_TRUE(signer.writeSigned(archive, GetParam().entries));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    // The expected listing is built from folders, files and Config.ini, so any extra path left
    // behind fails the test.
    std::set<std::string> expected = GetParam().folders;
    expected.insert("Config.ini");
    for (const auto &[path, bytes] : GetParam().files) {
        expected.insert(path);
        EXPECT_EQ(readAll(target / path), bytes) << path;
    }
    // Gives the enclosing test its run, with which entry names split into folders, into how many,
    // and which survive whole.
    EXPECT_EQ(listing(target), expected);
}

// In the cases, a lone lead byte becomes "?" in the landed name, both before "/" and at the name's
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, GbkName,
    ::testing::Values(
        GbkNameCase{"SecondByte", {{gbk(u"刓.txt"), "a"}}, {{"刓.txt", "a"}}, {}},
        GbkNameCase{"InsideTheName", {{gbk(u"中刓文.txt"), "b"}}, {{"中刓文.txt", "b"}}, {}},
        // A name whose last byte is 0x5C names a file, not a folder.
        GbkNameCase{"LastByte", {{gbk(u"乗"), "c"}}, {{"乗", "c"}}, {}},
        GbkNameCase{"BehindARealBackslash",
                    {{"sub\\" + gbk(u"刓.txt"), "d"}},
                    {{"sub/刓.txt", "d"}},
                    {"sub"}},
        GbkNameCase{
            "BeforeARealBackslash", {{gbk(u"刓") + "\\x.txt", "e"}}, {{"刓/x.txt", "e"}}, {"刓"}},
        GbkNameCase{"DotsInside", {{gbk(u"刓.."), "f"}}, {{"刓..", "f"}}, {}},
        // Once both were "?" and "x", and refused as one file.
        GbkNameCase{"DistinctFromLeadByteBeforeSlash",
                    {{gbk(u"刓x"), "one"}, {"\x84/x", "two"}},
                    {{"刓x", "one"}, {"?/x", "two"}},
                    {"?"}},
        GbkNameCase{"LeadByteAtTheEnd", {{"x\x84", "g"}}, {{"x?", "g"}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The flag would have the same signed bytes read as UTF-8, so the entry would land under
// another name than the one the maker signed.
TEST_F(Unpack, NameFlaggedUtf8IsRefused)
{
    const std::string name = codepage::fromUtf16(u"更新.txt", codepage::Gbk);
    ASSERT_TRUE(signer.writeSigned(archive, {{"a.txt", "a"}, {name, "new"}}));
    // Bit 11 is set in both headers of every entry, including the plain-ASCII one.
    writeAll(archive, withFlag(readAll(archive), 11));
    // The listing covers the root and not just the target, so a staging folder left anywhere under
    // it would also show.
    const auto before = listing(root);
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_EQ(listing(root), before);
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
    // A harmless entry comes first, so the test also shows that nothing from earlier entries is
    // written before the refusal.
    const std::vector<Entry> hostile{{"good.txt", "fine"}, {GetParam().entry, "evil"}};
    // The name check is tested on its own as well as through unpacking.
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
                                           UnsafeCase{"OnlyDots", "./"},
                                           // "/" is no second byte: the lead byte is alone.
                                           UnsafeCase{"ParentBehindLeadByte", "\x84/../evil.txt"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Unpack, SymbolicLinkEntryIsRefused)
{
    // With the flag set, the entry's data is the link's destination and not file content.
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
    // "sub" inside the target is a link to a folder outside it, so "sub/evil.txt" would land
    // outside the target.
    fs::create_directory_symlink(outside, target / "sub");
    ASSERT_TRUE(signer.writeSigned(archive, {{"sub/evil.txt", "evil"}, {"ok.txt", "ok"}}));
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_TRUE(fs::is_empty(outside));
    // ok.txt comes after the refused entry and is still not written: the whole archive is refused.
    EXPECT_FALSE(fs::exists(target / "ok.txt"));
}

TEST_F(Unpack, CorruptArchivesWriteNothing)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    std::string bytes = readAll(archive);
    const auto before = listing(target);

    // Half an archive; any failure result will do, as long as nothing is written.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    EXPECT_NE(unpack(), UnpackResult::Ok);
    EXPECT_EQ(listing(target), before);

    // A flipped byte inside the first entry's compressed data.
    const std::size_t data = bytes.find("rv_update.exe") + 13 + 2;
    // XOR with 0x55 flips several bits of the byte without setting it to a fixed value.
    bytes[data] = static_cast<char>(bytes[data] ^ 0x55);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_NE(unpack(), UnpackResult::Ok);
    EXPECT_EQ(listing(target), before);

    // A file with no end record cannot be opened as an archive, and neither can a missing file.
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << std::string(5000, '\x50');
    EXPECT_EQ(unpack(), UnpackResult::CannotOpen);
    fs::remove(archive);
    EXPECT_EQ(unpack(), UnpackResult::CannotOpen);
    EXPECT_EQ(listing(target), before);
}

TEST_F(Unpack, TooManyEntriesAreRefused)
{
    std::vector<Entry> many;
    // The loop runs from 0 through MaxEntries, which makes MaxEntries + 1 entries, one over the
    // limit.
    for (std::size_t i = 0; i <= zip::MaxEntries; ++i)
        many.push_back({"f" + std::to_string(i), ""});
    ASSERT_TRUE(signer.writeSigned(archive, many));
    EXPECT_EQ(unpack(), UnpackResult::Corrupt);
    EXPECT_EQ(listing(target), std::set<std::string>{"Config.ini"});
}

TEST_F(Unpack, MissingTargetFolderIsAWriteFailure)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    // The target folder must already exist; unpacking does not create it.
    EXPECT_EQ(zip::unpackVerified(archive, root / "missing", signer.publicKeyHex()),
              UnpackResult::WriteFailed);
    EXPECT_FALSE(fs::exists(root / "missing"));
}

// --- Put in place whole or not at all ------------------------------------------------------

struct SamePathCase
{
    const char *name;
    const char *first;
    const char *second;
};

void PrintTo(const SamePathCase &c, std::ostream *out)
{
    *out << c.name;
}

class SamePath : public Unpack, public ::testing::WithParamInterface<SamePathCase>
{
};

TEST_P(SamePath, IsRefusedBeforeAnythingIsMoved)
{
    // A folder entry holds no bytes.
    const bool folder = std::string_view(GetParam().second).ends_with('/');
    // An older readme that must survive shows that not even the valid first entry is moved in.
    writeAll(target / "readme.txt", "old readme");
    ASSERT_TRUE(signer.writeSigned(archive, {{"readme.txt", "new readme"},
                                             {GetParam().first, "one"},
                                             {GetParam().second, folder ? "" : "two"}}));
    const auto before = listing(root);
    EXPECT_EQ(unpack(), UnpackResult::UnsafeEntry);
    EXPECT_EQ(listing(root), before);
    EXPECT_EQ(readAll(target / "readme.txt"), "old readme");
}

// Each pair below names one path in two spellings; the last pair collides because both lone lead
// bytes become "?".
INSTANTIATE_TEST_SUITE_P(Cases, SamePath,
                         ::testing::Values(SamePathCase{"Twice", "a.txt", "a.txt"},
                                           SamePathCase{"DotPart", "a.txt", "./a.txt"},
                                           SamePathCase{"Backslash", "sub/x.txt", "sub\\x.txt"},
                                           SamePathCase{"DoubledSlash", "sub/x.txt", "sub//x.txt"},
                                           SamePathCase{"FileAndFolder", "sub", "sub/"},
                                           // 刓 (84 5C) and a backslash of its own.
                                           SamePathCase{"BackslashBehindSecondByte",
                                                        "\x84\x5C/x.txt", "\x84\x5C\\x.txt"},
                                           // Each lead byte alone reads as "?".
                                           SamePathCase{"LeadBytesBeforeSlash", "\x84/x",
                                                        "\x85/x"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Unpack, FolderNamedTwiceIsUnpacked)
{
    // A folder named twice, here once with "\", is accepted, unlike a file named twice.
    ASSERT_TRUE(signer.writeSigned(archive, {{"sub/", ""}, {"sub/x.txt", "x"}, {"sub\\", ""}}));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    EXPECT_EQ(readAll(target / "sub" / "x.txt"), "x");
}

// The exit code of `body` run in a child process as an ordinary user: root may write into
// any folder, so a test process run as root gives the child up to the ids of "nobody".
int exitCodeAsOrdinaryUser(const fs::path &root, const std::function<int()> &body)
{
    // The id of "nobody", used for both user and group.
    constexpr uid_t Nobody = 65534;
    if (geteuid() == 0) {
        // The child must be able to pass through the root, and the root itself is not handed over.
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        // lchown changes the owner of a link and not what it points to; any failure gives -1
        // before a child is forked.
        for (const auto &entry : fs::recursive_directory_iterator(root))
            if (::lchown(entry.path().c_str(), Nobody, Nobody) != 0)
                return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups and the gid are dropped before the uid, since once the uid is changed the process
        // may no longer change the others; exit code 100 marks that failure.
        if (geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    // A failed fork or wait, or a child that did not exit normally, such as one killed by a
    // signal, gives -1.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(Unpack, FailedMovePutsBackEverythingMovedBeforeIt)
{
    // The user may not write in ro/: the last move fails after the readme was replaced and
    // a folder and a file were added.
    writeAll(target / "readme.txt", "old readme");
    fs::create_directory(target / "ro");
    ASSERT_TRUE(signer.writeSigned(
        archive, {{"readme.txt", "new readme"}, {"added/new.txt", "new"}, {"ro/x.txt", "x"}}));
    // No one may write in ro/, so the move of ro/x.txt, the last entry, fails.
    fs::permissions(target / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const auto before = listing(target);
    // unpack() runs in the child, whose exit code carries the UnpackResult value.
    const int result = exitCodeAsOrdinaryUser(root, [this] { return static_cast<int>(unpack()); });
    // Write permission is given back so the temporary root can be removed.
    fs::permissions(target / "ro", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(result, static_cast<int>(UnpackResult::WriteFailed));
    EXPECT_EQ(readAll(target / "readme.txt"), "old readme");
    // An unchanged listing shows that the added/ folder and its file were taken out again.
    EXPECT_EQ(listing(target), before);
}

TEST_F(Unpack, StagingFolderOfAKilledInstallIsRemoved)
{
    // A staging folder with a suffix and partial content, as a killed install would leave it.
    const fs::path stale = target / ".update-staging-1234";
    fs::create_directories(stale / "new" / "Data");
    writeAll(stale / "new" / "Data" / "half.bin", std::string(1000, 'h'));
    // A plain file of the user's that shares the prefix must survive the cleanup.
    writeAll(target / ".update-staging-notes.txt", "a file of the user's");
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    EXPECT_EQ(unpack(), UnpackResult::Ok);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(readAll(target / ".update-staging-notes.txt"), "a file of the user's");
    EXPECT_EQ(readAll(target / "skins" / "28.qss"), "QWidget {}");
}

TEST_F(Unpack, StagingFolderOfAnInstallUnderWayStays)
{
    ASSERT_TRUE(signer.writeSigned(archive, entries));
    const fs::path second = root / "second.zip";
    ASSERT_TRUE(signer.writeSigned(second, {{"other.txt", "other"}}));
    // A second install into the same folder, made while the first is writing its staging
    // folder, finds that folder in use.
    bool nested = false;
    UnpackResult inner = UnpackResult::CannotOpen;
    // Runs on each inflated block of the outer unpack; the first time a staging folder exists in
    // the target, it runs the second install from inside the first.
    const auto nest = [&](std::size_t) {
        // The flag lets the nested install run only once, though the outer unpack reports many
        // blocks.
        if (nested)
            return;
        for (const auto &entry : fs::directory_iterator(target)) {
            if (entry.path().filename().string().starts_with(".update-staging-")) {
                nested = true;
                inner = zip::unpackVerified(second, target, signer.publicKeyHex());
                return;
            }
        }
    };
    EXPECT_EQ(zip::unpackVerified(archive, target, signer.publicKeyHex(), nest), UnpackResult::Ok);
    EXPECT_TRUE(nested);
    EXPECT_EQ(inner, UnpackResult::Ok);
    EXPECT_EQ(readAll(target / "Data" / "readme.txt"), std::string("a\0b", 3));
    EXPECT_EQ(readAll(target / "other.txt"), "other");
    // Both installs' files are present and no staging folder is left, so neither install removed
    // the other's folder while it was in use.
    EXPECT_EQ(listing(target),
              (std::set<std::string>{"Config.ini", "rv_update.exe", "skins", "skins/28.qss", "Data",
                                     "Data/readme.txt", "other.txt"}));
}

} // namespace
} // namespace tess
