/*
 * Tests the signature unit: key generation, signing and verifying a message, a SHA-256 digest, and
 * the check of a signed program file against a public key. The SignedFile fixture writes bytes
 * from an UpdateSigner to a program path in a temporary folder, and verifySignedFile must accept
 * only an unaltered signed file within its size limit.
 */
#include "platform/code_signature.h"
#include "testing/support/update_archive.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace tess {
namespace {

namespace fs = std::filesystem;

// Each changed input must fail: a message one letter off, another pair's public key, a signature
// one byte short, and keys that are not hex, such as 64 'g' characters.
TEST(Signature, VerifiesOnlyTheSignedMessageWithItsKey)
{
    const auto keys = signature::generateKeyPair();
    ASSERT_EQ(keys.privateKey.size(), 32u);
    const std::string signature = signature::sign(keys.privateKey, "message");
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(signature::verify(keys.publicKeyHex, "message", signature));
    EXPECT_FALSE(signature::verify(keys.publicKeyHex, "messagf", signature));
    EXPECT_FALSE(
        signature::verify(signature::generateKeyPair().publicKeyHex, "message", signature));
    EXPECT_FALSE(signature::verify(keys.publicKeyHex, "message", signature.substr(1)));
    EXPECT_FALSE(signature::verify("not a key", "message", signature));
    EXPECT_FALSE(signature::verify(std::string(64, 'g'), "message", signature));
}

// Compares sha256 passed through toHex with a fixed digest of "abc".
TEST(Signature, Sha256OfAKnownText)
{
    EXPECT_EQ(signature::toHex(signature::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class SignedFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test gets its own temporary folder, so no file carries over between tests.
        program = fs::path(m_dir.path().toStdString()) / "rv_update.exe";
    }
    void write(const std::string &bytes) { testing::writeExecutable(program, bytes); }

    QTemporaryDir m_dir;
    fs::path program;
    testing::UpdateSigner signer;
};

TEST_F(SignedFile, SignedProgramVerifies)
{
    write(signer.signProgram("#!/bin/sh\nexit 0\n"));
    EXPECT_TRUE(signature::verifySignedFile(program, signer.publicKeyHex()));
}

TEST_F(SignedFile, ChangedByteFails)
{
    std::string bytes = signer.signProgram("#!/bin/sh\nexit 0\n");
    // Changes the fourth byte of the signed output after signing.
    bytes[3] = 'X';
    write(bytes);
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
}

TEST_F(SignedFile, UnsignedOrTruncatedOrMissingFails)
{
    write("#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
    const std::string bytes = signer.signProgram("#!/bin/sh\nexit 0\n");
    write(bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
    // Then a file of only the last 80 signed bytes, then no file at all, then a folder at that
    // path.
    write(bytes.substr(bytes.size() - 80));
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
    fs::remove(program);
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
    fs::create_directory(program);
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex()));
}

TEST_F(SignedFile, FileAboveTheLimitIsRefusedUnread)
{
    write(signer.signProgram(std::string(4096, 'p')));
    // The same file fails under a 1024-byte limit and passes under 8192: a 4096-byte program plus
    // what signProgram adds fits only the larger one.
    EXPECT_FALSE(signature::verifySignedFile(program, signer.publicKeyHex(), 1024));
    EXPECT_TRUE(signature::verifySignedFile(program, signer.publicKeyHex(), 8192));
}

} // namespace
} // namespace tess
