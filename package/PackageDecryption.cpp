#include "package/PackageDecryption.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/PackageKey.h"
#include "package/ZipUtil.h"

namespace orvreplay {
namespace {

// Size of the key block: one 2048-bit RSA block.
constexpr size_t keyBlockSize = 256;
// The database archive is decrypted through buffers of this size, so memory
// stays flat whatever the archive's size.
constexpr size_t decryptChunkSize = 256 * 1024;

void logError(const std::string& text) {
    boost::log::sources::severity_logger<boost::log::trivial::severity_level> logger;
    BOOST_LOG_SEV(logger, boost::log::trivial::error) << text;
}

// The report modes print key problems on stdout, ahead of the report.
void printError(const std::string& text) {
    std::printf("error:%s", text.c_str());
    logError("error:" + text);
}

void printLibcryptoError() {
    ERR_load_crypto_strings();
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    printError(text);
    ERR_clear_error();
}

std::vector<unsigned char> readKeyBlock(FILE* ekf) {
    std::vector<unsigned char> block(keyBlockSize, 0);
    size_t got = std::fread(block.data(), 1, block.size(), ekf);
    (void)got;  // a short block stays zero-filled and fails to decrypt
    return block;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Opens path for writing (created with mode 0600 or truncated) without
// following a symbolic link planted at that name.
FILE* openForWriting(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

// The buffer size for reading in: a whole chunk, or less for a smaller file
// (a small archive then costs no half a megabyte of zeroed buffers).
size_t bufferSizeFor(FILE* in) {
    struct stat status {};
    if (::fstat(::fileno(in), &status) != 0 || status.st_size < 0) return decryptChunkSize;
    const auto fileSize = static_cast<unsigned long long>(status.st_size);
    return static_cast<size_t>(std::max<unsigned long long>(
        EVP_MAX_BLOCK_LENGTH, std::min<unsigned long long>(decryptChunkSize, fileSize)));
}

void decryptStream(EVP_CIPHER_CTX* ctx, FILE* in, FILE* out) {
    const size_t bufferSize = bufferSizeFor(in);
    std::vector<unsigned char> cipher(bufferSize);
    std::vector<unsigned char> plain(bufferSize + EVP_MAX_BLOCK_LENGTH);
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != 1) return;
    size_t got = 0;
    while ((got = std::fread(cipher.data(), 1, cipher.size(), in)) > 0) {
        int produced = 0;
        if (EVP_DecryptUpdate(ctx, plain.data(), &produced, cipher.data(), static_cast<int>(got)) !=
            1)
            return;
        if (std::fwrite(plain.data(), 1, static_cast<size_t>(produced), out) !=
            static_cast<size_t>(produced))
            return;
    }
    int finalCount = 0;
    // Bad padding (or a length that is no multiple of 16) is not reported:
    // the output then simply ends before the held-back last block.
    if (EVP_DecryptFinal_ex(ctx, plain.data(), &finalCount) == 1)
        std::fwrite(plain.data(), 1, static_cast<size_t>(finalCount), out);
    ERR_clear_error();
}

}  // namespace

int aes_init(unsigned char* key, EVP_CIPHER_CTX* ctx) {
    unsigned char iv[16] = {0};  // ECB uses none; the call takes one
    EVP_CIPHER_CTX_reset(ctx);
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, iv);
    return 0;
}

unsigned char* aes_decrypt(EVP_CIPHER_CTX* ctx, unsigned char* ciphertext, int* length) {
    if (length == nullptr || *length < 0) return nullptr;
    // Room for one more block than the ciphertext, which the cipher may touch.
    auto* plaintext = static_cast<unsigned char*>(
        std::malloc(static_cast<size_t>(*length) + EVP_MAX_BLOCK_LENGTH));
    if (plaintext == nullptr) return nullptr;
    int updateCount = 0;
    int finalCount = 0;
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr);
    EVP_DecryptUpdate(ctx, plaintext, &updateCount, ciphertext, *length);
    EVP_DecryptFinal_ex(ctx, plaintext + updateCount, &finalCount);
    ERR_clear_error();
    *length = updateCount + finalCount;
    return plaintext;
}

void decryptFile(const std::string& inputPath, const std::string& outputPath, unsigned char* key) {
    FILE* in = std::fopen(inputPath.c_str(), "rb");
    FILE* out = openForWriting(outputPath);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (in != nullptr && out != nullptr && ctx != nullptr) {
        aes_init(key, ctx.get());
        decryptStream(ctx.get(), in, out);
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
}

int processfile(const std::string& workDir) {
    FILE* ekf = std::fopen((workDir + "ekf").c_str(), "rb");
    if (ekf == nullptr) return 0;
    std::vector<unsigned char> block = readKeyBlock(ekf);
    std::fclose(ekf);

    std::string problem;
    PrivateKey key = loadPackagePrivateKey(problem);
    if (key == nullptr) {
        printError(problem);
        return 0;
    }
    ERR_clear_error();
    std::vector<unsigned char> plaintext;
    if (!decryptKeyBlock(key.get(), block, plaintext)) {
        printLibcryptoError();
        return 0;
    }
    if (plaintext.size() < static_cast<size_t>(packageKeyLength)) {
        printError("the key block of \"" + workDir + "ekf\" decrypts to " +
                   std::to_string(plaintext.size()) + " bytes, fewer than the " +
                   std::to_string(packageKeyLength) + " of a package key");
        return 0;
    }
    decryptFile(workDir + "tmp.crt", workDir + "basedados.zip", plaintext.data());
    if (!zip_util::unzip(workDir + "basedados.zip", workDir)) {
        // What was extracted stays; the caller's report follows this notice.
        printError("the database archive \"" + workDir +
                   "basedados.zip\" was extracted only in part: an entry could not be read or "
                   "written, or its name leads out of the work directory");
    }
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return 0;
}

}  // namespace orvreplay
