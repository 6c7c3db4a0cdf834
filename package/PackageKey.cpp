#include "package/PackageKey.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orvreplay {

const char* const packageKeyVariable = "REPLAY_PACKAGE_KEY_FILE";

namespace {

// A DER RSA private key of any usual size is a few kilobytes; the bound keeps
// a wrongly named large file from being read into memory.
constexpr std::streamsize maxKeyFileSize = 64 * 1024;
// Largest RSA modulus accepted, in bytes (16384 bits).
constexpr size_t maxModulusBytes = 2048;

std::string describeVariable(const std::string& path) {
    return std::string(packageKeyVariable) + " names \"" + path + "\"";
}

bool readKeyFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = describeVariable(path) + ", which cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    bytes.resize(static_cast<size_t>(maxKeyFileSize) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), maxKeyFileSize + 1);
    if (in.bad()) {
        problem = describeVariable(path) + ", which cannot be read";
        return false;
    }
    std::streamsize got = in.gcount();
    if (got > maxKeyFileSize) {
        problem = describeVariable(path) + ", which is too large to be a private key";
        return false;
    }
    bytes.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

PrivateKey parsePkcs8RsaKey(const std::vector<unsigned char>& der) {
    if (der.empty()) return nullptr;
    BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    if (bio == nullptr) return nullptr;
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO_bio(bio, nullptr);
    BIO_free(bio);
    if (info == nullptr) return nullptr;
    PrivateKey key(EVP_PKCS82PKEY(info));
    PKCS8_PRIV_KEY_INFO_free(info);
    if (key == nullptr || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
    return key;
}

PrivateKey loadPackagePrivateKey(std::string& problem) {
    const char* path = std::getenv(packageKeyVariable);
    if (path == nullptr || *path == '\0') {
        problem =
            std::string(packageKeyVariable) + " is not set, so the package key cannot be decrypted";
        return nullptr;
    }
    std::vector<unsigned char> der;
    if (!readKeyFile(path, der, problem)) return nullptr;
    PrivateKey key = parsePkcs8RsaKey(der);
    ERR_clear_error();  // parse failures are reported by the sentence below
    if (key == nullptr)
        problem = describeVariable(path) + ", which is not a DER PKCS #8 RSA private key";
    return key;
}

bool decryptKeyBlock(EVP_PKEY* key, const std::vector<unsigned char>& block,
                     std::vector<unsigned char>& plaintext) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (ctx == nullptr) return false;
    bool ok =
        EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
    if (ok) {
        // Where libcrypto supports implicit rejection it would return a
        // random key for a wrong block; the package format relies on the
        // failure being visible. Libraries without the parameter ignore it.
        unsigned int implicitRejection = 0;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint("rsa_pkcs1_implicit_rejection", &implicitRejection),
            OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX_set_params(ctx, params);
        ERR_clear_error();  // only the decryption's own errors are reported
    }
    size_t length = 0;
    ok = ok && EVP_PKEY_decrypt(ctx, nullptr, &length, block.data(), block.size()) > 0 &&
         length <= maxModulusBytes;
    if (ok) {
        plaintext.assign(length, 0);
        ok = EVP_PKEY_decrypt(ctx, plaintext.data(), &length, block.data(), block.size()) > 0;
        if (ok) plaintext.resize(length);
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) plaintext.clear();
    return ok;
}

}  // namespace orvreplay
