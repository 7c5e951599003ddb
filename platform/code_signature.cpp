/*
 * Signs and checks Ed25519 signatures and computes SHA-256 digests through OpenSSL's EVP
 * interface, and builds and checks program files that carry their own signature at the end.
 * signedFileBytes calls sign and appends the 64-byte signature and then the magic string.
 * verifySignedFile reads such a file whole, checks the magic, splits off the program and the
 * signature, and hands both to verify. verify decodes the hex public key with keyFromHex.
 * generateKeyPair returns the raw private key that sign takes and the hex public key that verify
 * takes. A Sha256 object takes any number of add calls followed by a single finish.
 */
#include "platform/code_signature.h"

#include "platform/hex_digits.h"

#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <system_error>

namespace tess::signature {

namespace {

// The deleter lets a unique_ptr free its EVP_PKEY on every early return, and MdContextFree does
// the same for digest contexts.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

} // namespace

std::optional<std::string> keyFromHex(std::string_view hex)
{
    // A 32-byte key needs exactly 64 digits, so any other length, including empty, is rejected
    // before any digit is read.
    if (hex.size() != KeyBytes * 2)
        return std::nullopt;
    std::string out(KeyBytes, '\0');
    for (std::size_t i = 0; i < KeyBytes; ++i) {
        const int high = tess::hex::digitValue(static_cast<unsigned char>(hex[2 * i]));
        const int low = tess::hex::digitValue(static_cast<unsigned char>(hex[2 * i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        // A negative digit value has already rejected the whole key. For the digits "a3", high is
        // 10 and low is 3, so the byte is 10*16+3 = 163.
        out[i] = static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The upper four bits come first, so the byte 163 becomes "a3" and the result is twice the
        // input's length.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

bool verify(std::string_view publicKeyHex, std::string_view message, std::string_view signature)
{
    const auto raw = keyFromHex(publicKeyHex);
    // A key that does not decode, or a signature that is not exactly 64 bytes, fails before
    // OpenSSL is called.
    if (!raw || signature.size() != SignatureBytes)
        return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char *>(raw->data()),
                                              raw->size()));
    const MdContext context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // The null digest is required because Ed25519 hashes internally. It takes the whole message in
    // one EVP_DigestVerify call instead of update and final steps.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of 1 counts as valid; both 0 (bad signature) and negative error codes give
    // false.
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char *>(message.data()),
               message.size()) == 1;
}

// If allocation fails, m_context stays null. add then does nothing and finish returns an empty
// string instead of a digest.
Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (m_context != nullptr)
        EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_context), EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
}

void Sha256::add(std::string_view bytes)
{
    if (m_context != nullptr)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_context), bytes.data(), bytes.size());
}

std::string Sha256::finish()
{
    std::string digest(32, '\0');
    unsigned int length = 0;
    if (m_context == nullptr ||
        EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_context),
                           reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        return {};
    return digest;
}

std::string sha256(std::string_view bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

bool verifySignedFile(const std::filesystem::path &path, std::string_view publicKeyHex,
                      std::uintmax_t maxBytes)
{
    std::error_code error;
    // The error_code overloads make a missing or unreadable path return false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The trailer is 64 signature bytes plus the 16-byte magic, 80 in all. A smaller file cannot
    // hold it, and a file above maxBytes is refused before it is read into memory.
    const std::size_t trailer = SignatureBytes + FileTrailerMagic.size();
    if (error || size < trailer || size > maxBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return false;
    const std::string_view all(bytes);
    if (all.substr(all.size() - FileTrailerMagic.size()) != FileTrailerMagic)
        return false;
    // For a 1000-byte file, the program is bytes 0 to 919, the signature bytes 920 to 983 and the
    // magic bytes 984 to 999. The signature covers only the program bytes.
    const std::string_view program = all.substr(0, all.size() - trailer);
    const std::string_view signature = all.substr(program.size(), SignatureBytes);
    return verify(publicKeyHex, program, signature);
}

KeyPair generateKeyPair()
{
    KeyPair pair;
    EVP_PKEY *made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1)
        return pair;
    // Key takes ownership of the generated key so it is freed on both later returns.
    const Key key(made);
    std::string privateKey(KeyBytes, '\0'), publicKey(KeyBytes, '\0');
    std::size_t privateLength = KeyBytes, publicLength = KeyBytes;
    if (EVP_PKEY_get_raw_private_key(
            key.get(), reinterpret_cast<unsigned char *>(privateKey.data()), &privateLength) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()),
                                    &publicLength) != 1)
        return pair;
    pair.privateKey = privateKey;
    pair.publicKeyHex = toHex(publicKey);
    return pair;
}

std::string sign(std::string_view privateKey, std::string_view message)
{
    // The private key is raw bytes, not hex, unlike the public key that verify takes.
    if (privateKey.size() != KeyBytes)
        return {};
    const Key key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(privateKey.data()),
        privateKey.size()));
    const MdContext context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    std::string signature(SignatureBytes, '\0');
    std::size_t length = signature.size();
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) != 1 ||
        length != SignatureBytes)
        return {};
    return signature;
}

std::string signedFileBytes(std::string_view program, std::string_view privateKey)
{
    const std::string signature = sign(privateKey, program);
    // An unusable key yields an empty result rather than an unsigned file.
    if (signature.empty())
        return {};
    std::string out(program);
    // This order of signature then magic is the layout that verifySignedFile splits apart.
    out += signature;
    out += FileTrailerMagic;
    return out;
}

} // namespace tess::signature
