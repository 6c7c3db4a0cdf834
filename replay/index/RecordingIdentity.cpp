/*
 * Derives a 32-byte SHA-256 identity from a recording's content and an execution id, and turns it
 * into the index file's name. identityOf reads the SQLite header first, because the page size
 * found there decides which parts of the file are sampled. A failure at any step gives no identity
 * instead of a partial one.
 */
#include "replay/index/RecordingIdentity.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/PositionedIo.h"

namespace orvreplay::index {

namespace {

constexpr std::size_t kSqliteHeaderBytes = 100;
constexpr std::uint64_t kSampledPages = 64;
constexpr char kSqliteMagic[] = "SQLite format 3";

// The size is stored with its high byte first, so 0x10 0x00 is 4096. 65536 does not fit two bytes
// and is stored as 1.
std::uint64_t pageSizeOf(const unsigned char* header) {
    const std::uint64_t size = (std::uint64_t{header[16]} << 8) | header[17];
    return size == 1 ? 65536 : size;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class FileCloser {
  public:
    explicit FileCloser(int fd) : fd(fd) {}
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

  private:
    const int fd;
};

}  // namespace

std::optional<Identity> identityOf(const std::string& recordingPath,
                                   const std::string& executionId) {
    const int fd = ::open(recordingPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const FileCloser closing(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    unsigned char header[kSqliteHeaderBytes];
    // sizeof takes in the terminating zero, so all 16 bytes of the SQLite signature are compared.
    if (size < kSqliteHeaderBytes || !readFully(fd, header, sizeof header, 0) ||
        std::memcmp(header, kSqliteMagic, sizeof kSqliteMagic) != 0)
        return std::nullopt;
    const std::uint64_t pageSize = pageSizeOf(header);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return std::nullopt;
    // A partial page at the end is not counted, though `size` in the digest still reflects it.
    const std::uint64_t pages = size / pageSize;

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    const auto add = [&](const void* data, std::size_t n) {
        return EVP_DigestUpdate(digest.get(), data, n) == 1;
    };
    // With the format version in the digest, a new version also gives every index a new file name.
    const std::uint32_t version = kFormatVersion;
    const std::string domain = "qxreplay index of one execution";
    bool ok = add(domain.data(), domain.size()) && add(&version, sizeof version) &&
              add(&size, sizeof size) && add(header, sizeof header);
    // The length goes before the id, so that the id's bytes cannot run into the page data that
    // follows.
    const std::uint64_t idBytes = executionId.size();
    ok = ok && add(&idBytes, sizeof idBytes) && add(executionId.data(), executionId.size());
    std::vector<unsigned char> page(static_cast<std::size_t>(pageSize));
    for (std::uint64_t i = 0; ok && pages > 0 && i <= kSampledPages; ++i) {
        // Pages 0, pages/64, ..., and the last one.
        const std::uint64_t number = i == kSampledPages ? pages - 1 : pages * i / kSampledPages;
        ok = readFully(fd, page.data(), page.size(), number * pageSize) &&
             add(&number, sizeof number) && add(page.data(), page.size());
    }
    Identity identity{};
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(digest.get(), identity.data(), &length) != 1 ||
        length != identity.size())
        return std::nullopt;
    return identity;
}

std::string indexFileName(const Identity& identity) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    // Only the first 16 of the 32 bytes go into the name; readLayout compares all of them with the
    // header.
    for (std::size_t i = 0; i < 16; ++i) {
        name.push_back(kHex[identity[i] >> 4]);
        name.push_back(kHex[identity[i] & 15]);
    }
    return name + ".qxi";
}

}  // namespace orvreplay::index
