// The checked decryption chain of an unpacked package: key block, database
// archive, its extraction, each step's fault told in one sentence.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "package/ExtractedFile.h"
#include "package/PackageDecryption.h"
#include "package/PackageKey.h"
#include "package/ZipUtil.h"

namespace orvreplay {
namespace {

// Size of the key block: one 2048-bit RSA block.
constexpr size_t keyBlockSize = 256;
constexpr std::uint64_t aesBlockSize = 16;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Takes the oldest error of the thread's queue as text and empties the queue, so that a later
// failure is not explained by this one's leftovers.
std::string libcryptoError() {
    ERR_load_crypto_strings();
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// The package key from the key block; empty with problem set when there is
// no block, no private key, or the block does not decrypt to one.
std::vector<unsigned char> packageKey(const std::string& workDir, std::string& problem) {
    OpenFile ekf(std::fopen((workDir + keyBlockName).c_str(), "rb"));
    if (ekf == nullptr) {
        problem = std::string("it holds no key block ") + quoted(keyBlockName);
        return {};
    }
    std::vector<unsigned char> block(keyBlockSize, 0);
    // A short block stays zero-filled and fails to decrypt.
    (void)std::fread(block.data(), 1, block.size(), ekf.get());
    ekf.reset();

    std::string keyProblem;
    PrivateKey key = loadPackagePrivateKey(keyProblem);
    if (key == nullptr) {
        printError(keyProblem);
        problem = "its key cannot be decrypted: " + keyProblem;
        return {};
    }
    // Errors left behind by loading the private key would otherwise be the first that
    // libcryptoError finds when the block does not decrypt.
    ERR_clear_error();
    std::vector<unsigned char> plaintext;
    if (!decryptKeyBlock(key.get(), block, plaintext)) {
        const std::string reason = libcryptoError();
        printError(reason);
        problem = std::string("its key block ") + quoted(keyBlockName) + " does not decrypt with " +
                  packageKeyVariable + " (" + reason + ")";
        return {};
    }
    // decryptArchive hands aes_init a bare pointer without a length, so a key that is too short
    // has to be stopped here; a longer one passes.
    if (plaintext.size() < static_cast<size_t>(packageKeyLength)) {
        const std::string reason = "the key block of " + quoted(workDir + keyBlockName) +
                                   " decrypts to " + std::to_string(plaintext.size()) +
                                   " bytes, fewer than the " + std::to_string(packageKeyLength) +
                                   " of a package key";
        printError(reason);
        problem = "its key cannot be decrypted: " + reason;
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return {};
    }
    return plaintext;
}

// Gives the predicate that decryptArchive appends to the archive's name. The switch has no
// default, so compilers that check enum switches can point out a new DecryptionEnd; the last
// return serves values outside the enum.
std::string describeEnd(DecryptionEnd end) {
    switch (end) {
        case DecryptionEnd::decrypted:
            return std::string();
        case DecryptionEnd::unreadable:
            return "cannot be read";
        case DecryptionEnd::undecryptable:
            return "cannot be decrypted";
        case DecryptionEnd::unwritable:
            return "cannot be written decrypted";
        case DecryptionEnd::badPadding:
            return "does not decrypt: its last block's padding is wrong (the archive is "
                   "truncated or damaged, or encrypted under another key)";
    }
    return "cannot be decrypted";
}

// Decrypts "tmp.crt" into "basedados.zip" within budget. A missing archive
// leaves an empty "basedados.zip"; any other fault leaves none.
std::string decryptArchive(const std::string& workDir, unsigned char* key,
                           zip_util::ExtractionBudget& budget) {
    const std::string archive = std::string("its database archive ") + quoted(encryptedArchiveName);
    const std::string output = workDir + databaseArchiveName;
    budget.release(databaseArchiveName);
    // A refused claim ends the step before the unlink below, so a file already standing under that
    // name stays as it is.
    if (budget.claim(databaseArchiveName) != zip_util::ExtractionBudget::Claim::claimed)
        return std::string("it holds an entry ") + quoted(databaseArchiveName) +
               ", the name of its decrypted database archive";
    ::unlink(output.c_str());  // a stale one would be extended; never through a link
    OpenFile in(std::fopen((workDir + encryptedArchiveName).c_str(), "rb"));
    struct stat info;
    // fstat asks about the file that is open, not about whatever the path names by now; the check
    // also turns away a directory, which fopen can open for reading.
    if (in == nullptr || ::fstat(::fileno(in.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        zip_util::ExtractedFile empty;
        // Without keep() the destructor would remove the empty file again.
        if (empty.open(workDir, databaseArchiveName).empty()) empty.keep();
        return std::string("it holds no database archive ") + quoted(encryptedArchiveName);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) return archive + " is empty";
    // 1000 bytes leave a remainder of 8 and are refused; 1008 bytes are 63 blocks and go on.
    if (size % aesBlockSize != 0)
        return archive + " is truncated: its " + std::to_string(size) +
               " bytes are no whole number of 16-byte blocks";
    // Padding makes the plaintext shorter than the ciphertext, so the encrypted size is an upper
    // bound for the room needed.
    std::string problem = budget.checkRoom(workDir, size);
    if (!problem.empty()) return archive + " is refused: " + problem;

    // From a successful open() until keep(), any return lets the destructor undo what was written,
    // so no half-decrypted archive is left for the extraction.
    zip_util::ExtractedFile out;
    problem = out.open(workDir, databaseArchiveName);
    if (!problem.empty()) return "its decrypted database archive cannot be written: " + problem;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (ctx == nullptr) return archive + " cannot be decrypted: out of memory";
    aes_init(key, ctx.get());
    const DecryptionEnd end =
        decryptStream(ctx.get(), in.get(), [&](const unsigned char* bytes, size_t count) {
            // Bytes are charged to the budget before they are written, so a refused chunk never
            // reaches the disk; false stands for either fault.
            return budget.record(count) && out.write(reinterpret_cast<const char*>(bytes), count);
        });
    if (end != DecryptionEnd::decrypted) return archive + " " + describeEnd(end);
    if (!out.keep())
        return "its decrypted database archive cannot be written: " +
               std::string(std::strerror(errno));
    return std::string();
}

std::string extractDatabase(const std::string& workDir, zip_util::ExtractionBudget& budget) {
    budget.release(recordingName);
    const std::string archivePath = workDir + databaseArchiveName;
    const zip_util::Extraction extraction = zip_util::extractArchive(archivePath, workDir, budget);
    if (extraction.problem.empty()) return std::string();
    // The opened flag tells the two faults apart: without it the decrypted bytes are no zip
    // archive at all, with it some entries may already be in workDir.
    if (!extraction.opened)
        return std::string("its database archive ") + quoted(encryptedArchiveName) +
               " decrypts to no zip archive: " + extraction.problem;
    // What was extracted stays; the caller's report follows this notice.
    printError("the database archive " + quoted(archivePath) +
               " was extracted only in part: " + extraction.problem);
    return "its database archive was extracted only in part: " + extraction.problem;
}

}  // namespace

// Runs the steps in order and stops at the first fault, whose sentence is returned; an empty
// string means that the recording is in place. Decryption and extraction share one budget, so both
// count against the same limits.
std::string recoverDatabase(const std::string& workDir, zip_util::ExtractionBudget& budget) {
    std::string problem;
    std::vector<unsigned char> key = packageKey(workDir, problem);
    if (key.empty()) return problem;
    problem = decryptArchive(workDir, key.data(), budget);
    // Wiped whether or not the decryption succeeded, and before the extraction, which does not
    // need the key; unlike a plain memset, OPENSSL_cleanse is not optimised away.
    OPENSSL_cleanse(key.data(), key.size());
    if (problem.empty()) problem = extractDatabase(workDir, budget);
    struct stat info;
    // lstat does not follow links, so a symbolic link under the recording's name does not count as
    // a recording.
    if (problem.empty() &&
        (::lstat((workDir + recordingName).c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
        problem = std::string("its database archive holds no recording ") + quoted(recordingName);
    return problem;
}

}  // namespace orvreplay
