#include "platform/zip.h"

#include "platform/code_signature.h"
#include "platform/gbk_path.h"

#include <fstream>
#include <functional>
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
    std::uint64_t size = 0;
};

// The parts of a safe name; empty when the name is unsafe.
std::vector<std::string> nameParts(std::string_view name)
{
    std::vector<std::string> parts;
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    std::string part;
    const auto flush = [&]() -> bool {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':')
            return {};
        if (c == '/' || c == '\\') {
            if (!flush())
                return {};
        } else {
            part += c;
        }
    }
    if (!flush())
        return {};
    return parts;
}

fs::path relativePath(const std::vector<std::string> &parts, bool utf8)
{
    fs::path out;
    for (const std::string &part : parts) {
        if (utf8)
            out /= fs::path(std::u8string(part.begin(), part.end()));
        else
            out /= pathFromText(part);
    }
    return out;
}

bool isSymlinkEntry(const unz_file_info64 &info)
{
    const unsigned long madeBy = info.version >> 8;
    const unsigned long mode = info.external_fa >> 16;
    // Unix (3) and macOS (19) keep the file mode in the high half.
    return (madeBy == 3 || madeBy == 19) && S_ISLNK(mode);
}

// Walks every entry: `begin` sees its facts, `data` its bytes in blocks, `end` its
// SHA-256. Stops at the first result other than Ok.
UnpackResult walk(const fs::path &archive, std::string *comment,
                  const std::function<UnpackResult(const EntryInfo &)> &begin,
                  const std::function<UnpackResult(std::string_view)> &data,
                  const std::function<UnpackResult(const std::string &)> &end)
{
    const UnzipFile file(unzOpen64(archive.c_str()));
    if (!file)
        return UnpackResult::CannotOpen;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(file.get(), &global) != UNZ_OK)
        return UnpackResult::CannotOpen;
    if (global.number_entry > MaxEntries)
        return UnpackResult::Corrupt;
    if (comment != nullptr) {
        std::string text(global.size_comment, '\0');
        const int got = unzGetGlobalComment(file.get(), text.data(), text.size() + 1);
        if (got < 0)
            return UnpackResult::Corrupt;
        text.resize(static_cast<std::size_t>(got));
        *comment = text;
    }
    std::uint64_t unpacked = 0;
    std::string block(BlockBytes, '\0');
    int step = unzGoToFirstFile(file.get());
    for (std::uint64_t index = 0; step == UNZ_OK; ++index) {
        if (index >= MaxEntries)
            return UnpackResult::Corrupt;
        unz_file_info64 info{};
        char name[65536];
        if (unzGetCurrentFileInfo64(file.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return UnpackResult::Corrupt;
        EntryInfo entry;
        entry.name.assign(name, std::min<std::size_t>(info.size_filename, sizeof name - 1));
        if (entry.name.size() != info.size_filename)
            return UnpackResult::UnsafeEntry;
        const auto parts = nameParts(entry.name);
        if (parts.empty() || isSymlinkEntry(info) || (info.flag & EncryptedFlag) != 0)
            return UnpackResult::UnsafeEntry;
        entry.relative = relativePath(parts, (info.flag & Utf8NameFlag) != 0);
        entry.directory = entry.name.back() == '/' || entry.name.back() == '\\';
        if (UnpackResult r = begin(entry); r != UnpackResult::Ok)
            return r;
        if (unzOpenCurrentFile(file.get()) != UNZ_OK)
            return UnpackResult::Corrupt;
        signature::Sha256 hash;
        std::uint64_t size = 0;
        UnpackResult result = UnpackResult::Ok;
        for (;;) {
            const int got =
                unzReadCurrentFile(file.get(), block.data(), static_cast<unsigned>(block.size()));
            if (got < 0) {
                result = UnpackResult::Corrupt;
                break;
            }
            if (got == 0)
                break;
            size += static_cast<std::uint64_t>(got);
            unpacked += static_cast<std::uint64_t>(got);
            // Counted from the bytes that come out, never from what the header claims.
            if (unpacked > MaxUnpackedBytes || size > info.uncompressed_size) {
                result = UnpackResult::Corrupt;
                break;
            }
            const std::string_view piece(block.data(), static_cast<std::size_t>(got));
            hash.add(piece);
            if (entry.directory) {
                result = UnpackResult::Corrupt;
                break;
            }
            result = data(piece);
            if (result != UnpackResult::Ok)
                break;
        }
        const int closed = unzCloseCurrentFile(file.get());
        if (result != UnpackResult::Ok)
            return result;
        if (closed != UNZ_OK || size != info.uncompressed_size)
            return UnpackResult::Corrupt;
        if (UnpackResult r = end(hash.finish()); r != UnpackResult::Ok)
            return r;
        step = unzGoToNextFile(file.get());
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

fs::path stagingFolder(const fs::path &target)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path folder = target / (".update-staging-" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(folder, error) && !error)
            return folder;
    }
    return {};
}

struct StagingGuard
{
    fs::path folder;
    ~StagingGuard()
    {
        if (!folder.empty()) {
            std::error_code error;
            fs::remove_all(folder, error);
        }
    }
};

} // namespace

bool isSafeEntryName(std::string_view name)
{
    return !nameParts(name).empty();
}

bool readManifest(const fs::path &path, std::string &manifest, std::string &comment)
{
    manifest = std::string(ManifestHeader);
    EntryInfo current;
    const UnpackResult result = walk(
        path, &comment,
        [&](const EntryInfo &entry) {
            current = entry;
            current.size = 0;
            return UnpackResult::Ok;
        },
        [&](std::string_view piece) {
            current.size += piece.size();
            return UnpackResult::Ok;
        },
        [&](const std::string &digest) {
            manifest += manifestLine(digest, current.size, current.name);
            return UnpackResult::Ok;
        });
    return result == UnpackResult::Ok;
}

UnpackResult unpackVerified(const fs::path &archive, const fs::path &target,
                            std::string_view publicKeyHex)
{
    // First pass: the manifest from the archive's own bytes, and its signature.
    std::string manifest = std::string(ManifestHeader);
    std::string comment;
    std::vector<std::string> digests;
    EntryInfo current;
    UnpackResult result = walk(
        archive, &comment,
        [&](const EntryInfo &entry) {
            current = entry;
            return UnpackResult::Ok;
        },
        [&](std::string_view piece) {
            current.size += piece.size();
            return UnpackResult::Ok;
        },
        [&](const std::string &digest) {
            manifest += manifestLine(digest, current.size, current.name);
            digests.push_back(digest);
            return UnpackResult::Ok;
        });
    if (result != UnpackResult::Ok)
        return result;
    if (!comment.starts_with(CommentPrefix))
        return UnpackResult::BadSignature;
    const auto signatureBytes = [&]() -> std::string {
        const std::string hex = comment.substr(CommentPrefix.size());
        if (hex.size() != signature::SignatureBytes * 2)
            return {};
        const auto low = signature::keyFromHex(hex.substr(0, 64));
        const auto high = signature::keyFromHex(hex.substr(64));
        return low && high ? *low + *high : std::string();
    }();
    if (!signature::verify(publicKeyHex, manifest, signatureBytes))
        return UnpackResult::BadSignature;

    // Second pass: into the staging folder, each entry checked against the digest that
    // was verified, so the bytes written are the bytes signed.
    std::error_code error;
    if (!fs::is_directory(target, error))
        return UnpackResult::WriteFailed;
    StagingGuard staging{stagingFolder(target)};
    if (staging.folder.empty())
        return UnpackResult::WriteFailed;
    std::vector<EntryInfo> entries;
    std::ofstream out;
    std::size_t index = 0;
    result = walk(
        archive, nullptr,
        [&](const EntryInfo &entry) {
            if (index >= digests.size())
                return UnpackResult::Corrupt;
            entries.push_back(entry);
            const fs::path staged = staging.folder / entry.relative;
            std::error_code made;
            fs::create_directories(entry.directory ? staged : staged.parent_path(), made);
            if (made)
                return UnpackResult::WriteFailed;
            if (!entry.directory) {
                out = std::ofstream(staged, std::ios::binary | std::ios::trunc);
                if (!out)
                    return UnpackResult::WriteFailed;
            }
            return UnpackResult::Ok;
        },
        [&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return out ? UnpackResult::Ok : UnpackResult::WriteFailed;
        },
        [&](const std::string &digest) {
            if (out.is_open()) {
                out.close();
                if (!out)
                    return UnpackResult::WriteFailed;
            }
            return digest == digests[index++] ? UnpackResult::Ok : UnpackResult::Corrupt;
        });
    if (result != UnpackResult::Ok)
        return result;
    if (index != digests.size())
        return UnpackResult::Corrupt;

    // Everything is staged: check every destination before the first one is moved.
    for (const EntryInfo &entry : entries) {
        if (!reachableWithoutLinks(target, entry.relative, entry.directory))
            return UnpackResult::UnsafeEntry;
    }
    for (const EntryInfo &entry : entries) {
        const fs::path destination = target / entry.relative;
        std::error_code moved;
        if (entry.directory) {
            fs::create_directories(destination, moved);
        } else {
            fs::create_directories(destination.parent_path(), moved);
            if (!moved)
                fs::rename(staging.folder / entry.relative, destination, moved);
        }
        if (moved)
            return UnpackResult::WriteFailed;
    }
    return UnpackResult::Ok;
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
