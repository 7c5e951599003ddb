#include "platform/zip.h"

#include "platform/code_signature.h"
#include "platform/codepage.h"
#include "platform/gbk_path.h"
#include "platform/program_end.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unzip.h>
#include <zip.h>

namespace tess::zip {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t BlockBytes = 64 * 1024;
constexpr unsigned long Utf8NameFlag = 1u << 11;
constexpr unsigned long EncryptedFlag = 1u;

struct UnzipCloser
{
    void operator()(void *file) const { unzClose(file); }
};
using UnzipFile = std::unique_ptr<void, UnzipCloser>;

struct EntryInfo
{
    std::string name; // as stored
    fs::path relative;
    bool directory = false;
    std::uint64_t size = 0; // uncompressed, as the entry declares it
};

// A name read as its entry is unpacked: the parts of a safe name (none when it is unsafe),
// and whether it names a folder.
struct SplitName
{
    std::vector<std::string> parts;
    bool folder = false;
};

bool isForbiddenInName(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || byte == ':';
}

// Splits at "/" and at every backslash that is a character of its own. The name is read
// character by character as pathFromText reads it: 0x5C is also the second byte of many
// GBK characters (刓 is 84 5C) and then separates nothing, while a lead byte before "/",
// which is no second byte, is a character of its own. None of the bytes refused here can
// be a second byte.
SplitName splitName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    SplitName out;
    std::string part;
    const auto flush = [&]() -> bool {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            out.parts.push_back(part);
        part.clear();
        return true;
    };
    for (std::size_t pos = 0; pos < name.size();) {
        const std::string_view character =
            name.substr(pos, codepage::characterLength(name, pos, codepage::Gbk));
        pos += character.size();
        out.folder = character == "/" || character == "\\";
        if (out.folder) {
            if (!flush())
                return {};
        } else if (character.size() == 1 &&
                   isForbiddenInName(static_cast<unsigned char>(character.front()))) {
            return {};
        } else {
            part += character;
        }
    }
    if (!flush())
        return {};
    return out;
}

// Names are GBK, as the program's texts are: how a name is read is fixed, so the signed
// bytes of the name alone decide where its entry lands.
fs::path relativePath(const std::vector<std::string> &parts)
{
    fs::path out;
    for (const std::string &part : parts)
        out /= pathFromText(part);
    return out;
}

bool isSymlinkEntry(const unz_file_info64 &info)
{
    const unsigned long madeBy = info.version >> 8;
    const unsigned long mode = info.external_fa >> 16;
    // Unix (3) and macOS (19) keep the file mode in the high half.
    return (madeBy == 3 || madeBy == 19) && S_ISLNK(mode);
}

UnzipFile openArchive(const fs::path &archive)
{
    return UnzipFile(unzOpen64(archive.c_str()));
}

bool readComment(void *file, std::string &comment)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK)
        return false;
    std::string text(global.size_comment, '\0');
    const int got = unzGetGlobalComment(file, text.data(), text.size() + 1);
    if (got < 0)
        return false;
    text.resize(static_cast<std::size_t>(got));
    comment = text;
    return true;
}

// The signature a comment of the signed form carries; empty for any other comment.
std::string signatureOf(std::string_view comment)
{
    if (!comment.starts_with(CommentPrefix))
        return {};
    const std::string_view hex = comment.substr(CommentPrefix.size());
    if (hex.size() != signature::SignatureBytes * 2)
        return {};
    const auto low = signature::keyFromHex(hex.substr(0, 64));
    const auto high = signature::keyFromHex(hex.substr(64));
    return low && high ? *low + *high : std::string();
}

// The facts of the entry at the archive's current position, refused when its name would
// leave the target, it is a link, it is encrypted, or it says its name is UTF-8.
UnpackResult readEntry(void *file, EntryInfo &entry)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return UnpackResult::Corrupt;
    std::string name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(file, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return UnpackResult::Corrupt;
    name.resize(info.size_filename);
    const SplitName split = splitName(name);
    if (split.parts.empty() || isSymlinkEntry(info) || (info.flag & EncryptedFlag) != 0 ||
        (info.flag & Utf8NameFlag) != 0)
        return UnpackResult::UnsafeEntry;
    entry.relative = relativePath(split.parts);
    entry.directory = split.folder;
    entry.name = std::move(name);
    entry.size = info.uncompressed_size;
    return UnpackResult::Ok;
}

// Every entry's facts in central-directory order, read before anything is inflated: the
// sizes the entries declare bound what they may inflate to.
UnpackResult listEntries(void *file, std::vector<EntryInfo> &entries)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK)
        return UnpackResult::CannotOpen;
    if (global.number_entry > MaxEntries)
        return UnpackResult::Corrupt;
    std::uint64_t declared = 0;
    int step = unzGoToFirstFile(file);
    for (; step == UNZ_OK; step = unzGoToNextFile(file)) {
        if (entries.size() >= MaxEntries)
            return UnpackResult::Corrupt;
        EntryInfo entry;
        if (UnpackResult r = readEntry(file, entry); r != UnpackResult::Ok)
            return r;
        if (entry.size > MaxUnpackedBytes - declared || (entry.directory && entry.size != 0))
            return UnpackResult::Corrupt;
        declared += entry.size;
        entries.push_back(std::move(entry));
    }
    return step == UNZ_END_OF_LIST_OF_FILE ? UnpackResult::Ok : UnpackResult::Corrupt;
}

// Inflates the listed entries in order: `begin` sees each entry, `data` its bytes in
// blocks, `end` its SHA-256, `progress` the size of every block. An entry whose facts
// differ from the listed ones, or that inflates to another size than it declared, is
// corrupt. Stops at the first result other than Ok.
UnpackResult inflateEntries(void *file, const std::vector<EntryInfo> &entries,
                            const std::function<UnpackResult(const EntryInfo &)> &begin,
                            const std::function<UnpackResult(std::string_view)> &data,
                            const std::function<UnpackResult(const std::string &)> &end,
                            const Progress &progress)
{
    std::string block(BlockBytes, '\0');
    int step = unzGoToFirstFile(file);
    for (const EntryInfo &listed : entries) {
        EntryInfo entry;
        if (step != UNZ_OK || readEntry(file, entry) != UnpackResult::Ok ||
            entry.name != listed.name || entry.size != listed.size)
            return UnpackResult::Corrupt;
        if (UnpackResult r = begin(listed); r != UnpackResult::Ok)
            return r;
        if (unzOpenCurrentFile(file) != UNZ_OK)
            return UnpackResult::Corrupt;
        signature::Sha256 hash;
        std::uint64_t size = 0;
        UnpackResult result = UnpackResult::Ok;
        for (;;) {
            const int got =
                unzReadCurrentFile(file, block.data(), static_cast<unsigned>(block.size()));
            if (got <= 0) {
                result = got < 0 ? UnpackResult::Corrupt : UnpackResult::Ok;
                break;
            }
            size += static_cast<std::uint64_t>(got);
            // Counted from the bytes that come out, never from what the header claims.
            if (size > listed.size) {
                result = UnpackResult::Corrupt;
                break;
            }
            const std::string_view piece(block.data(), static_cast<std::size_t>(got));
            hash.add(piece);
            result = data(piece);
            if (progress)
                progress(piece.size());
            if (result != UnpackResult::Ok)
                break;
        }
        const int closed = unzCloseCurrentFile(file);
        if (result != UnpackResult::Ok)
            return result;
        if (closed != UNZ_OK || size != listed.size)
            return UnpackResult::Corrupt;
        if (UnpackResult r = end(hash.finish()); r != UnpackResult::Ok)
            return r;
        step = unzGoToNextFile(file);
    }
    return step == UNZ_END_OF_LIST_OF_FILE ? UnpackResult::Ok : UnpackResult::Corrupt;
}

std::string manifestLine(const std::string &digest, std::uint64_t size, const std::string &name)
{
    return signature::toHex(digest) + " " + std::to_string(size) + " " + name + "\n";
}

// Walks the destination's folders below `target`: false when one of them is a link or
// not a folder.
bool reachableWithoutLinks(const fs::path &target, const fs::path &relative, bool isDirectory)
{
    fs::path current = target;
    const fs::path folders = isDirectory ? relative : relative.parent_path();
    for (const fs::path &part : folders) {
        current /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (status.type() == fs::file_type::not_found)
            return true;
        if (error || status.type() != fs::file_type::directory)
            return false;
    }
    if (!isDirectory) {
        std::error_code error;
        const auto status = fs::symlink_status(target / relative, error);
        return status.type() != fs::file_type::directory;
    }
    return true;
}

constexpr std::string_view StagingPrefix = ".update-staging-";

using StagingFolder = std::unique_ptr<program_end::TemporaryFolder>;

// A folder of the end's registry: were the program ended while it is filled, the end
// removes it.
StagingFolder makeStagingFolder(const fs::path &target)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto folder = std::make_unique<program_end::TemporaryFolder>(
            target / (std::string(StagingPrefix) + std::to_string(random())));
        if (folder->made())
            return folder;
    }
    return nullptr;
}

// An install that was killed leaves its staging folder, possibly hundreds of megabytes;
// one that an install of this process is filling stays.
void removeStaleStagingFolders(const fs::path &target)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(target, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->path().filename().string().starts_with(StagingPrefix) &&
            it->symlink_status(typeError).type() == fs::file_type::directory)
            found.push_back(it->path());
    }
    for (const fs::path &folder : found) {
        if (!program_end::isTemporaryFolder(folder)) {
            std::error_code removed;
            fs::remove_all(folder, removed);
        }
    }
}

// Two entries landing on one file would have the later replace the earlier after the
// earlier was moved into place. A folder named twice is harmless.
bool landOnDistinctPaths(const std::vector<EntryInfo> &entries)
{
    std::map<fs::path, bool> directories;
    for (const EntryInfo &entry : entries) {
        const auto [seen, inserted] = directories.emplace(entry.relative, entry.directory);
        if (!inserted && !(seen->second && entry.directory))
            return false;
    }
    return true;
}

// Moves staged entries into the target. What a file replaces is kept aside, not removed,
// until every move has worked, so that a failed move can put back all moved before it.
class Placement
{
public:
    Placement(const fs::path &target, const fs::path &staged, const fs::path &keptAside)
        : m_target(target), m_staged(staged), m_keptAside(keptAside)
    {
    }

    bool place(const EntryInfo &entry)
    {
        if (entry.directory)
            return makeFolders(entry.relative);
        if (!makeFolders(entry.relative.parent_path()))
            return false;
        Moved moved{m_target / entry.relative, {}, false};
        std::error_code error;
        const fs::file_status present = fs::symlink_status(moved.destination, error);
        if (present.type() != fs::file_type::not_found) {
            moved.keptAside = m_keptAside / std::to_string(m_moved.size());
            fs::rename(moved.destination, moved.keptAside, error);
            if (error)
                return false;
        }
        m_moved.push_back(moved);
        fs::rename(m_staged / entry.relative, moved.destination, error);
        m_moved.back().landed = !error;
        return !error;
    }

    // Puts the target back as it was, latest move first.
    void undo()
    {
        for (auto moved = m_moved.rbegin(); moved != m_moved.rend(); ++moved) {
            std::error_code error;
            if (!moved->keptAside.empty())
                fs::rename(moved->keptAside, moved->destination, error);
            else if (moved->landed)
                fs::remove(moved->destination, error);
        }
        for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder) {
            std::error_code error;
            fs::remove(*folder, error);
        }
    }

private:
    struct Moved
    {
        fs::path destination;
        fs::path keptAside; // empty when nothing was there
        bool landed;
    };

    // Makes the folders of `relative` below the target that are missing, noting each.
    bool makeFolders(const fs::path &relative)
    {
        fs::path folder = m_target;
        for (const fs::path &part : relative) {
            folder /= part;
            std::error_code error;
            if (fs::create_directory(folder, error)) {
                m_madeFolders.push_back(folder);
            } else if (error ||
                       fs::symlink_status(folder, error).type() != fs::file_type::directory) {
                return false;
            }
        }
        return true;
    }

    const fs::path &m_target;
    const fs::path &m_staged;
    const fs::path &m_keptAside;
    std::vector<Moved> m_moved;
    std::vector<fs::path> m_madeFolders;
};

UnpackResult moveIntoPlace(const std::vector<EntryInfo> &entries, const fs::path &target,
                           const fs::path &staged, const fs::path &keptAside)
{
    Placement placement(target, staged, keptAside);
    for (const EntryInfo &entry : entries) {
        if (!placement.place(entry)) {
            placement.undo();
            return UnpackResult::WriteFailed;
        }
    }
    return UnpackResult::Ok;
}

} // namespace

bool isSafeEntryName(std::string_view name)
{
    return !splitName(name).parts.empty();
}

bool readManifest(const fs::path &path, std::string &manifest, std::string &comment)
{
    manifest = std::string(ManifestHeader);
    const UnzipFile file = openArchive(path);
    std::vector<EntryInfo> entries;
    if (!file || !readComment(file.get(), comment) ||
        listEntries(file.get(), entries) != UnpackResult::Ok)
        return false;
    std::size_t index = 0;
    return inflateEntries(
               file.get(), entries, [](const EntryInfo &) { return UnpackResult::Ok; },
               [](std::string_view) { return UnpackResult::Ok; },
               [&](const std::string &digest) {
                   const EntryInfo &entry = entries[index++];
                   manifest += manifestLine(digest, entry.size, entry.name);
                   return UnpackResult::Ok;
               },
               {}) == UnpackResult::Ok;
}

UnpackResult unpackVerified(const fs::path &archive, const fs::path &target,
                            std::string_view publicKeyHex, const Progress &progress)
{
    const UnzipFile file = openArchive(archive);
    std::string comment;
    if (!file || !readComment(file.get(), comment))
        return UnpackResult::CannotOpen;
    // An archive that does not even carry a signature is refused before anything in it
    // is inflated.
    const std::string signatureBytes = signatureOf(comment);
    if (signatureBytes.empty())
        return UnpackResult::BadSignature;
    std::vector<EntryInfo> entries;
    if (UnpackResult r = listEntries(file.get(), entries); r != UnpackResult::Ok)
        return r;
    if (!landOnDistinctPaths(entries))
        return UnpackResult::UnsafeEntry;

    // First pass: the manifest from the archive's own bytes, and its signature.
    std::string manifest = std::string(ManifestHeader);
    std::vector<std::string> digests;
    UnpackResult result = inflateEntries(
        file.get(), entries, [](const EntryInfo &) { return UnpackResult::Ok; },
        [](std::string_view) { return UnpackResult::Ok; },
        [&](const std::string &digest) {
            const EntryInfo &entry = entries[digests.size()];
            manifest += manifestLine(digest, entry.size, entry.name);
            digests.push_back(digest);
            return UnpackResult::Ok;
        },
        progress);
    if (result != UnpackResult::Ok)
        return result;
    if (!signature::verify(publicKeyHex, manifest, signatureBytes))
        return UnpackResult::BadSignature;

    // Second pass: into the staging folder, each entry checked against the digest that
    // was verified, so the bytes written are the bytes signed. Every step inside the folder
    // goes through its write(), so that the end of the program can remove it at any moment.
    std::error_code error;
    if (!fs::is_directory(target, error))
        return UnpackResult::WriteFailed;
    removeStaleStagingFolders(target);
    const StagingFolder staging = makeStagingFolder(target);
    if (!staging)
        return UnpackResult::WriteFailed;
    const fs::path staged = staging->path() / "new";
    const fs::path keptAside = staging->path() / "old";
    const auto inStaging = [&staging](const std::function<UnpackResult()> &step) {
        UnpackResult stepResult = UnpackResult::WriteFailed;
        staging->write([&] { stepResult = step(); });
        return stepResult;
    };
    result = inStaging([&] {
        std::error_code made;
        return fs::create_directory(staged, made) && fs::create_directory(keptAside, made)
                   ? UnpackResult::Ok
                   : UnpackResult::WriteFailed;
    });
    if (result != UnpackResult::Ok)
        return result;
    std::ofstream out;
    std::size_t index = 0;
    result = inflateEntries(
        file.get(), entries,
        [&](const EntryInfo &entry) {
            return inStaging([&] {
                const fs::path path = staged / entry.relative;
                std::error_code made;
                fs::create_directories(entry.directory ? path : path.parent_path(), made);
                if (made)
                    return UnpackResult::WriteFailed;
                if (!entry.directory) {
                    out = std::ofstream(path, std::ios::binary | std::ios::trunc);
                    if (!out)
                        return UnpackResult::WriteFailed;
                }
                return UnpackResult::Ok;
            });
        },
        [&](std::string_view piece) {
            return inStaging([&] {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return out ? UnpackResult::Ok : UnpackResult::WriteFailed;
            });
        },
        [&](const std::string &digest) {
            const UnpackResult closed = inStaging([&] {
                if (out.is_open()) {
                    out.close();
                    if (!out)
                        return UnpackResult::WriteFailed;
                }
                return UnpackResult::Ok;
            });
            if (closed != UnpackResult::Ok)
                return closed;
            return digest == digests[index++] ? UnpackResult::Ok : UnpackResult::Corrupt;
        },
        progress);
    if (result != UnpackResult::Ok)
        return result;

    // Everything is staged: check every destination before the first one is moved.
    for (const EntryInfo &entry : entries) {
        if (!reachableWithoutLinks(target, entry.relative, entry.directory))
            return UnpackResult::UnsafeEntry;
    }
    return inStaging([&] { return moveIntoPlace(entries, target, staged, keptAside); });
}

std::string manifestOf(const std::vector<Entry> &entries)
{
    std::string manifest(ManifestHeader);
    for (const Entry &entry : entries)
        manifest += manifestLine(signature::sha256(entry.data), entry.data.size(), entry.name);
    return manifest;
}

bool writeArchive(const fs::path &path, const std::vector<Entry> &entries,
                  const std::string &comment)
{
    zipFile file = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (file == nullptr)
        return false;
    bool ok = true;
    for (const Entry &entry : entries) {
        zip_fileinfo info{};
        unsigned long madeBy = 20;
        if (entry.symlink) {
            info.external_fa = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
            madeBy = (3u << 8) | 20;
        }
        ok = zipOpenNewFileInZip4_64(file, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                     DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0,
                                     0) == ZIP_OK &&
             zipWriteInFileInZip(file, entry.data.data(),
                                 static_cast<unsigned>(entry.data.size())) == ZIP_OK &&
             zipCloseFileInZip(file) == ZIP_OK;
        if (!ok)
            break;
    }
    return zipClose(file, comment.empty() ? nullptr : comment.c_str()) == ZIP_OK && ok;
}

} // namespace tess::zip
