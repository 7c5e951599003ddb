// The framework's zip unit over minizip, with the update archive's signature check.
//
// A signed archive's comment is "TESSARINE-ZIPSIG-V1 " followed by 128 hexadecimal
// digits: the Ed25519 signature, by the maker's publisher key, of the archive's manifest.
// The manifest is the text "TESSARINE-MANIFEST-V1\n" followed by one line per entry in
// the order of the archive's central directory: the entry's SHA-256 in hexadecimal, a
// blank, its uncompressed size in decimal, a blank, its name as stored, "\n". The
// manifest is worked out from the archive's own bytes when it is checked, so any entry
// added, removed, renamed, reordered or changed breaks the signature. Names are GBK
// bytes and are always read as GBK: an entry that flags its name as UTF-8
// (general-purpose bit 11) would be unpacked under another name than the one signed,
// and is refused. A backslash separates folders as "/" does, but only where it is a
// character of its own: as the second byte of a two-byte character (刓 is 84 5C) it
// belongs to that character.
//
// The comment is checked for the signed form before anything is inflated, and the sizes
// the entries declare (at most MaxUnpackedBytes in all) bound what they may inflate to.
// Unpacking refuses the whole archive when any entry is unsafe: a name that is absolute,
// holds a drive letter, a ".." part, a control character, or a symbolic link; encrypted
// or corrupt entries; more than MaxEntries entries; two entries that land on the same
// file ("a.txt" and "./a.txt", "sub/x.txt" and "sub\x.txt"). Entries are unpacked into a
// staging folder inside the target and moved into place only when every entry has been
// written; a destination reached through a symbolic link is refused. The files that the
// moves replace are kept aside until every move has worked: when one fails, everything
// moved before it is put back. The staging folder goes when the unpack returns, or when
// the program's end begins (program_end); one that a killed install left is removed by
// the next unpack into the same target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::zip {

inline constexpr std::string_view CommentPrefix = "TESSARINE-ZIPSIG-V1 ";
inline constexpr std::string_view ManifestHeader = "TESSARINE-MANIFEST-V1\n";
inline constexpr std::size_t MaxEntries = 10000;
inline constexpr std::uint64_t MaxUnpackedBytes = 1024ull * 1024 * 1024;

enum class UnpackResult {
    Ok,
    CannotOpen,   // missing, unreadable or not a zip archive
    BadSignature, // unsigned, or the signature does not match
    UnsafeEntry,  // a name leaving the target or flagged UTF-8, a link, an encrypted entry
    Corrupt,      // damaged data, a CRC error, too large
    WriteFailed,  // the staging folder or a destination could not be written
};

// Whether an entry name stays inside the folder it is unpacked into.
bool isSafeEntryName(std::string_view name);

// The manifest of the archive at `path` (its entries in central-directory order), and its
// comment. False when the archive cannot be read completely.
bool readManifest(const std::filesystem::path &path, std::string &manifest, std::string &comment);

// Hears the size of every block of entry bytes inflated, as it comes out.
using Progress = std::function<void(std::size_t inflatedBytes)>;

// Checks the archive's signature against `publicKeyHex` and unpacks it into `target`
// (sub-folders created, existing files replaced). Nothing is written into `target` unless
// the result is Ok. The entries are inflated twice, to check them and to write them, in
// blocks; `progress` is called after each block.
UnpackResult unpackVerified(const std::filesystem::path &archive,
                            const std::filesystem::path &target, std::string_view publicKeyHex,
                            const Progress &progress = {});

// Writing archives: the maker's release tooling and the tests. Names are written as given
// (GBK bytes), without the UTF-8 flag.
struct Entry
{
    std::string name;
    std::string data;
    bool symlink = false; // stored as a Unix symbolic link whose target is `data`
};
bool writeArchive(const std::filesystem::path &path, const std::vector<Entry> &entries,
                  const std::string &comment);
// The manifest `entries` give when written in this order.
std::string manifestOf(const std::vector<Entry> &entries);

} // namespace tess::zip
