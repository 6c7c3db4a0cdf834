#include "tests/package/PackageBuilder.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace packagetest {

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

KeyPair generateRsaKey(int bits) {
    KeyPair key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (key == nullptr) throw std::runtime_error("RSA key generation failed");
    return key;
}

Bytes privateKeyDer(EVP_PKEY* key) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    if (info == nullptr) throw std::runtime_error("PKCS #8 conversion failed");
    unsigned char* der = nullptr;
    int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (length <= 0) throw std::runtime_error("PKCS #8 encoding failed");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

std::string writePrivateKeyFile(EVP_PKEY* key, const std::string& path) {
    writeBytes(path, privateKeyDer(key));
    return path;
}

Bytes rsaEncrypt(EVP_PKEY* key, const Bytes& plaintext) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = 0;
    bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_encrypt(ctx, nullptr, &length, plaintext.data(), plaintext.size()) > 0;
    Bytes out(length);
    ok = ok && EVP_PKEY_encrypt(ctx, out.data(), &length, plaintext.data(), plaintext.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw std::runtime_error("RSA encryption failed");
    out.resize(length);
    return out;
}

Bytes aesEncrypt(const Bytes& key16, const Bytes& plaintext, bool padding) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(plaintext.size() + 16);
    int produced = 0;
    int finalCount = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key16.data(), nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &produced, plaintext.data(),
                                static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, out.data() + produced, &finalCount) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("AES encryption failed");
    out.resize(static_cast<size_t>(produced + finalCount));
    return out;
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool stored) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) throw std::runtime_error("cannot create zip " + path);
    for (const ZipEntry& entry : entries) {
        // libzip reads the buffer when the archive is closed.
        zip_source_t* source =
            zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name);
        }
        if (stored)
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write zip " + path);
    }
}

void writePackage(const std::string& path, EVP_PKEY* key, const PackageContent& content) {
    const std::string innerPath = path + ".inner.zip";
    writeZip(innerPath, {{"tmp.rpl", content.recording}});
    std::vector<ZipEntry> entries;
    if (content.withKeyBlock) entries.push_back({"ekf", rsaEncrypt(key, content.packageKey)});
    entries.push_back({"tmp.crt", aesEncrypt(content.packageKey, readBytes(innerPath))});
    if (content.withIndex) entries.push_back({"EXECUTIONSINFO.TXT", toBytes(content.index)});
    std::remove(innerPath.c_str());
    writeZip(path, entries);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

int fileMode(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

ScopedEnv::ScopedEnv(const char* name, const std::string* value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (hadValue_) oldValue_ = old;
    if (value != nullptr)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadValue_)
        setenv(name_.c_str(), oldValue_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace packagetest

namespace packagetest {
EVP_PKEY* sharedKey(int index) {
    static KeyPair keys[2] = {generateRsaKey(), generateRsaKey()};
    return keys[index].get();
}
}  // namespace packagetest
