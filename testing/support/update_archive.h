// Signed and tampered update archives and signed programs for the tests. Keys are made
// per test run and never leave the test's memory.
#pragma once

#include "platform/code_signature.h"
#include "platform/zip.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tess::testing {

class UpdateSigner
{
public:
    // A fresh Ed25519 key pair.
    UpdateSigner();

    // The public key as TESSARINE_PUBLISHER_KEY takes it.
    const std::string &publicKeyHex() const { return m_keys.publicKeyHex; }

    // The archive comment that signs `entries` in this order.
    std::string commentFor(const std::vector<zip::Entry> &entries) const;
    // Writes `entries` as a signed archive.
    bool writeSigned(const std::filesystem::path &path,
                     const std::vector<zip::Entry> &entries) const;
    // Signs `entries` but writes `written` (an entry changed, added or dropped after signing).
    bool writeTampered(const std::filesystem::path &path, const std::vector<zip::Entry> &entries,
                       const std::vector<zip::Entry> &written) const;
    // `program` with a valid signature trailer.
    std::string signProgram(const std::string &program) const;

private:
    signature::KeyPair m_keys;
};

// Writes `bytes` to `path` with the owner's execute right set.
bool writeExecutable(const std::filesystem::path &path, const std::string &bytes);

} // namespace tess::testing
