#include "tests/package/PackageBuilder.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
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

namespace {

std::uint32_t readLe32(const Bytes& bytes, size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) |
           static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}
std::uint16_t readLe16(const Bytes& bytes, size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
void writeLe32(Bytes& bytes, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
}

// Calls visit(centralHeaderOffset, localHeaderOffset, name) for every entry
// of the central directory (no zip64, no archive comment).
void forEachCentralEntry(const Bytes& zip,
                         const std::function<void(size_t, size_t, const std::string&)>& visit) {
    if (zip.size() < 22) throw std::runtime_error("no zip archive");
    const size_t end = zip.size() - 22;
    if (readLe32(zip, end) != 0x06054b50) throw std::runtime_error("no end of central directory");
    size_t at = readLe32(zip, end + 16);
    for (unsigned i = 0, count = readLe16(zip, end + 10); i < count; ++i) {
        const size_t nameLength = readLe16(zip, at + 28);
        const std::string name(zip.begin() + at + 46, zip.begin() + at + 46 + nameLength);
        visit(at, readLe32(zip, at + 42), name);
        at += 46 + nameLength + readLe16(zip, at + 30) + readLe16(zip, at + 32);
    }
}

// A stand-in of the same length for the n-th repeat of a name.
std::string standIn(const std::string& name, unsigned n) {
    std::string text = name;
    const std::string mark = "~" + std::to_string(n);
    if (text.size() < mark.size()) throw std::runtime_error("name too short to repeat: " + name);
    text.replace(text.size() - mark.size(), mark.size(), mark);
    return text;
}

// Writes name over the name fields of the entry written as written.
void renameInBytes(Bytes& zip, const std::string& written, const std::string& name) {
    forEachCentralEntry(zip, [&](size_t central, size_t local, const std::string& current) {
        if (current != written) return;
        std::copy(name.begin(), name.end(), zip.begin() + central + 46);
        std::copy(name.begin(), name.end(), zip.begin() + local + 30);
    });
}

}  // namespace

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool stored) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) throw std::runtime_error("cannot create zip " + path);
    std::vector<std::pair<std::string, std::string>> renames;  // written, wanted
    std::vector<std::string> seen;
    for (const ZipEntry& entry : entries) {
        const auto repeats =
            static_cast<unsigned>(std::count(seen.begin(), seen.end(), entry.name));
        seen.push_back(entry.name);
        const std::string written = repeats == 0 ? entry.name : standIn(entry.name, repeats);
        if (repeats > 0) renames.emplace_back(written, entry.name);
        // libzip reads the buffer when the archive is closed.
        zip_source_t* source =
            zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
        zip_int64_t index = zip_file_add(zip, written.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (stored) zip_set_file_compression(zip, at, ZIP_CM_STORE, 0);
        if (entry.unixMode != 0)
            zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, entry.unixMode << 16);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write zip " + path);
    }
    if (renames.empty()) return;
    Bytes bytes = readBytes(path);
    for (const auto& [written, wanted] : renames) renameInBytes(bytes, written, wanted);
    writeBytes(path, bytes);
}

void setDeclaredSize(const std::string& zipPath, const std::string& name, std::uint32_t size) {
    Bytes bytes = readBytes(zipPath);
    bool found = false;
    forEachCentralEntry(bytes, [&](size_t central, size_t local, const std::string& current) {
        if (current != name || found) return;
        found = true;
        writeLe32(bytes, central + 24, size);
        writeLe32(bytes, local + 22, size);
    });
    if (!found) throw std::runtime_error("no entry " + name + " in " + zipPath);
    writeBytes(zipPath, bytes);
}

void writePackage(const std::string& path, EVP_PKEY* key, const PackageContent& content) {
    const std::string innerPath = path + ".inner.zip";
    std::vector<ZipEntry> innerEntries = {{"tmp.rpl", content.recording}};
    innerEntries.insert(innerEntries.end(), content.innerExtras.begin(), content.innerExtras.end());
    writeZip(innerPath, innerEntries);
    if (content.alterInner) content.alterInner(innerPath);
    Bytes encrypted = aesEncrypt(content.packageKey, readBytes(innerPath));
    std::remove(innerPath.c_str());
    if (content.alterEncrypted) content.alterEncrypted(encrypted);
    std::vector<ZipEntry> entries;
    if (content.withKeyBlock) entries.push_back({"ekf", rsaEncrypt(key, content.packageKey)});
    entries.push_back({"tmp.crt", encrypted});
    if (content.withIndex) entries.push_back({"EXECUTIONSINFO.TXT", toBytes(content.index)});
    entries.insert(entries.end(), content.outerExtras.begin(), content.outerExtras.end());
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
