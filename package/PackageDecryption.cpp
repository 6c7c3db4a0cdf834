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
#include <memory>
#include <vector>

namespace orvreplay {

const char* const keyBlockName = "ekf";
const char* const encryptedArchiveName = "tmp.crt";
const char* const databaseArchiveName = "basedados.zip";
const char* const recordingName = "tmp.rpl";

namespace {

// The database archive is decrypted through buffers of this size, so memory
// stays flat whatever the archive's size.
constexpr size_t decryptChunkSize = 256 * 1024;

void logError(const std::string& text) {
    boost::log::sources::severity_logger<boost::log::trivial::severity_level> logger;
    BOOST_LOG_SEV(logger, boost::log::trivial::error) << text;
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

}  // namespace

void printError(const std::string& text) {
    std::printf("error:%s", text.c_str());
    logError("error:" + text);
}

DecryptionEnd decryptStream(EVP_CIPHER_CTX* ctx, FILE* in, const PlaintextSink& sink) {
    const size_t bufferSize = bufferSizeFor(in);
    std::vector<unsigned char> cipher(bufferSize);
    std::vector<unsigned char> plain(bufferSize + EVP_MAX_BLOCK_LENGTH);
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != 1)
        return DecryptionEnd::undecryptable;
    size_t got = 0;
    while ((got = std::fread(cipher.data(), 1, cipher.size(), in)) > 0) {
        int produced = 0;
        if (EVP_DecryptUpdate(ctx, plain.data(), &produced, cipher.data(), static_cast<int>(got)) !=
            1)
            return DecryptionEnd::undecryptable;
        if (!sink(plain.data(), static_cast<size_t>(produced))) return DecryptionEnd::unwritable;
    }
    if (std::ferror(in)) return DecryptionEnd::unreadable;
    int finalCount = 0;
    const bool padded = EVP_DecryptFinal_ex(ctx, plain.data(), &finalCount) == 1;
    ERR_clear_error();
    if (!padded) return DecryptionEnd::badPadding;
    return sink(plain.data(), static_cast<size_t>(finalCount)) ? DecryptionEnd::decrypted
                                                               : DecryptionEnd::unwritable;
}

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
        // Bad padding (or a length that is no multiple of 16) is not
        // reported here: the output then simply ends before the last block.
        decryptStream(ctx.get(), in, [out](const unsigned char* bytes, size_t size) {
            return std::fwrite(bytes, 1, size, out) == size;
        });
    }
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
}

int processfile(const std::string& workDir) {
    struct stat info;
    const std::string archive = workDir + encryptedArchiveName;
    const auto archiveSize =
        ::stat(archive.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    std::uint64_t limit = 0;
    const std::string problem = zip_util::extractionLimit(archiveSize, limit);
    if (!problem.empty()) {
        printError(problem);
        return 0;
    }
    zip_util::ExtractionBudget budget(limit);
    recoverDatabase(workDir, budget);  // its faults are printed or left to the report
    return 0;
}

}  // namespace orvreplay
