#pragma once
// Builds replay packages at test time: a fresh RSA key pair, the key block,
// the AES-encrypted database archive and the outer zip archive.

#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace packagetest {

using Bytes = std::vector<unsigned char>;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPair = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Bytes toBytes(const std::string& text);
std::string toString(const Bytes& bytes);

// A fresh RSA key pair of the given size.
KeyPair generateRsaKey(int bits = 2048);
// The private key as DER PKCS #8 PrivateKeyInfo.
Bytes privateKeyDer(EVP_PKEY* key);
// Writes the DER private key to path and returns path.
std::string writePrivateKeyFile(EVP_PKEY* key, const std::string& path);
// RSA PKCS #1 v1.5 encryption with the key's public half.
Bytes rsaEncrypt(EVP_PKEY* key, const Bytes& plaintext);
// AES-128-ECB encryption with PKCS #7 padding (or none, for whole blocks).
Bytes aesEncrypt(const Bytes& key16, const Bytes& plaintext, bool padding = true);

struct ZipEntry {
    std::string name;
    Bytes content;
    std::uint32_t unixMode = 0;  // file type and mode bits (S_IFLNK | 0777...); 0: libzip's own
};
// Writes a zip archive with the entries in order; stored entries are not
// compressed, so tests can damage their bytes in place. Entries may share a
// name: libzip refuses that, so they are written under stand-ins and named
// in the bytes afterwards.
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool stored = false);

// Sets the uncompressed size that the archive's headers declare for entry
// name (the first of that name), leaving its data and checksum as they are.
void setDeclaredSize(const std::string& zipPath, const std::string& name, std::uint32_t size);

// A well-formed replay package of the recording and index.
struct PackageContent {
    Bytes packageKey = Bytes(16, 0x2a);
    Bytes recording = toBytes("SQLite stand-in");
    std::string index;
    bool withKeyBlock = true;
    bool withIndex = true;
    std::vector<ZipEntry> outerExtras;  // after the index in the package
    std::vector<ZipEntry> innerExtras;  // after tmp.rpl in the database archive
    // Applied to the database archive before it is encrypted, and to the
    // encrypted bytes before they are packed.
    std::function<void(const std::string& innerZipPath)> alterInner;
    std::function<void(Bytes& encrypted)> alterEncrypted;
};
void writePackage(const std::string& path, EVP_PKEY* key, const PackageContent& content);

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
bool fileExists(const std::string& path);
// Mode bits (07777) of path, not following a symbolic link; -1 if missing.
int fileMode(const std::string& path);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

}  // namespace packagetest

namespace packagetest {
// Key pairs generated once per test program (generation takes a while):
// index 0 is the package key pair, 1 a different one.
EVP_PKEY* sharedKey(int index = 0);
}  // namespace packagetest
