#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <sys/stat.h>

#include <cstdlib>

#include "package/PackageDecryption.h"
#include "package/PackageKey.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;

namespace {

const Bytes aesKey = toBytes("0123456789abcdef");

Bytes pseudoRandomBytes(size_t size, unsigned seed) {
    Bytes bytes(size);
    unsigned state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// The one-piece decryption, as reference for the streaming one.
Bytes decryptInOnePiece(const Bytes& ciphertext) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes key = aesKey;
    orvreplay::aes_init(key.data(), ctx);
    Bytes input = ciphertext;
    int length = static_cast<int>(input.size());
    unsigned char* plain = orvreplay::aes_decrypt(ctx, input.data(), &length);
    Bytes result(plain, plain + length);
    std::free(plain);
    EVP_CIPHER_CTX_free(ctx);
    return result;
}

Bytes decryptThroughFile(const Bytes& ciphertext) {
    const std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "aes");
    writeBytes(dir + "/in", ciphertext);
    Bytes key = aesKey;
    orvreplay::decryptFile(dir + "/in", dir + "/out", key.data());
    EXPECT_EQ(fileMode(dir + "/out"), 0600);
    return readBytes(dir + "/out");
}

TEST(AesDecryption, StreamingAndOnePieceGiveTheSameBytes) {
    const size_t chunk = 256 * 1024;
    struct Case {
        const char* label;
        Bytes ciphertext;
        Bytes expected;  // the plaintext the decryption must give
    };
    std::vector<Case> cases;
    for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(1000), chunk - 16,
                        chunk - 1, chunk, chunk + 1, 3 * chunk + 100}) {
        Bytes plain = pseudoRandomBytes(size, static_cast<unsigned>(size));
        cases.push_back({"padded", aesEncrypt(aesKey, plain), plain});
    }
    // Bad padding: the output ends before the last block.
    for (size_t size : {size_t(16), size_t(64), chunk, 2 * chunk + 32}) {
        Bytes cipher = aesEncrypt(aesKey, pseudoRandomBytes(size, 7), false);
        Bytes whole = pseudoRandomBytes(size, 7);
        cases.push_back({"bad padding", cipher, Bytes(whole.begin(), whole.end() - 16)});
    }
    // A length that is no multiple of 16 gives its whole blocks only.
    for (size_t blocks : {size_t(1), size_t(5), chunk / 16 + 3}) {
        Bytes whole = pseudoRandomBytes(blocks * 16, 9);
        Bytes cipher = aesEncrypt(aesKey, whole, false);
        cipher.push_back(0x41);
        cipher.push_back(0x42);
        cases.push_back({"ragged end", cipher, whole});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.ciphertext.size()));
        const Bytes streamed = decryptThroughFile(c.ciphertext);
        const Bytes onePiece = decryptInOnePiece(c.ciphertext);
        EXPECT_EQ(onePiece.size(), c.expected.size());
        EXPECT_TRUE(onePiece == c.expected);
        EXPECT_EQ(streamed.size(), c.expected.size());
        EXPECT_TRUE(streamed == c.expected);
    }
}

TEST(AesDecryption, AMissingInputLeavesAnEmptyOutput) {
    const std::string dir = testsupport::testTmpDir();
    Bytes key = aesKey;
    orvreplay::decryptFile(dir + "/missing", dir + "/out", key.data());
    ASSERT_TRUE(fileExists(dir + "/out"));
    EXPECT_TRUE(readBytes(dir + "/out").empty());
}

TEST(AesDecryption, DoesNotWriteThroughAPlantedLink) {
    const std::string dir = testsupport::testTmpDir();
    writeBytes(dir + "/outside", toBytes("untouched"));
    ASSERT_EQ(::symlink((dir + "/outside").c_str(), (dir + "/out").c_str()), 0);
    writeBytes(dir + "/in", aesEncrypt(aesKey, toBytes("secret")));
    Bytes key = aesKey;
    orvreplay::decryptFile(dir + "/in", dir + "/out", key.data());
    EXPECT_EQ(toString(readBytes(dir + "/outside")), "untouched");
}

TEST(PackageKey, LoadsOnlyADerPkcs8RsaKey) {
    EVP_PKEY* rsa = sharedKey();
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(ec, nullptr);
    struct Case {
        const char* label;
        Bytes der;
        bool loads;
    };
    Bytes truncated = privateKeyDer(rsa);
    truncated.resize(truncated.size() / 2);
    const std::vector<Case> cases = {
        {"RSA PKCS #8", privateKeyDer(rsa), true},
        {"EC PKCS #8", privateKeyDer(ec), false},
        {"truncated", truncated, false},
        {"text", toBytes("-----BEGIN PRIVATE KEY-----"), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orvreplay::parsePkcs8RsaKey(c.der) != nullptr, c.loads) << c.label;
    }
    EVP_PKEY_free(ec);
}

}  // namespace
