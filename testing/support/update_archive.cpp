/*
 * Signs update archives and programs with one key pair, made when the signer is constructed.
 * commentFor signs the manifest of the given entries and puts the hex signature after the archive
 * comment prefix. writeSigned writes the same entries it signed, while writeTampered writes other
 * entries under that comment, so the comment signs a manifest other than the one written.
 */
#include "testing/support/update_archive.h"

#include <fstream>

namespace tess::testing {

namespace fs = std::filesystem;

UpdateSigner::UpdateSigner() : m_keys(signature::generateKeyPair()) {}

std::string UpdateSigner::commentFor(const std::vector<zip::Entry> &entries) const
{
    return std::string(zip::CommentPrefix) +
           signature::toHex(signature::sign(m_keys.privateKey, zip::manifestOf(entries)));
}

bool UpdateSigner::writeSigned(const fs::path &path, const std::vector<zip::Entry> &entries) const
{
    return zip::writeArchive(path, entries, commentFor(entries));
}

bool UpdateSigner::writeTampered(const fs::path &path, const std::vector<zip::Entry> &entries,
                                 const std::vector<zip::Entry> &written) const
{
    return zip::writeArchive(path, written, commentFor(entries));
}

std::string UpdateSigner::signProgram(const std::string &program) const
{
    return signature::signedFileBytes(program, m_keys.privateKey);
}

bool writeExecutable(const fs::path &path, const std::string &bytes)
{
    {
        // The inner scope closes and flushes the stream before the permissions change; a failed
        // open or write leaves the stream failed, and false is returned.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code error;
    // replace sets exactly read, write and execute for the owner, clearing every group and other
    // bit; failure is reported through error, not by an exception.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, error);
    return !error;
}

} // namespace tess::testing
