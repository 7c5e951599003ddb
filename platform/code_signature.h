// The updater check in place of WinVerifyTrust: Ed25519 signatures of the maker's
// publisher key (OpenSSL libcrypto).
//
// A signed program carries its signature at its end, as Authenticode carries it inside
// the file: the program's bytes, then the 64-byte Ed25519 signature over those bytes,
// then the 16 bytes "TESSARINE-SIG-V1". Such a trailer does not change how the program
// runs. The update archive's signature is described in platform/zip.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tess::signature {

inline constexpr std::string_view FileTrailerMagic = "TESSARINE-SIG-V1";
inline constexpr std::size_t SignatureBytes = 64;
inline constexpr std::size_t KeyBytes = 32;

// The 32 raw bytes of a key written as 64 hexadecimal digits; nullopt when malformed.
std::optional<std::string> keyFromHex(std::string_view hex);
std::string toHex(std::string_view bytes);

// True only when `signature` is a valid Ed25519 signature of `message` by `publicKeyHex`.
bool verify(std::string_view publicKeyHex, std::string_view message, std::string_view signature);

// The SHA-256 digest (32 raw bytes) of `bytes`, and an incremental form.
std::string sha256(std::string_view bytes);
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(std::string_view bytes);
    // The digest (32 raw bytes); the object is spent afterwards.
    std::string finish();

private:
    void *m_context;
};

// The file at `path` carries a valid trailer signature by `publicKeyHex`. Files larger
// than `maxBytes` are refused unread.
bool verifySignedFile(const std::filesystem::path &path, std::string_view publicKeyHex,
                      std::uintmax_t maxBytes = 512u * 1024 * 1024);

// The signing side, as the maker's release tooling uses it (tests make their own keys).
struct KeyPair
{
    std::string privateKey; // 32 raw bytes
    std::string publicKeyHex;
};
KeyPair generateKeyPair();
// The 64-byte signature of `message`; empty when the key is unusable.
std::string sign(std::string_view privateKey, std::string_view message);
// `program` with its trailer appended.
std::string signedFileBytes(std::string_view program, std::string_view privateKey);

} // namespace tess::signature
