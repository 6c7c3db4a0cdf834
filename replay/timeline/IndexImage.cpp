/*
 * Backs the lock-free test in IndexImage::ensure(): a touch that finds a block's ready flag at 0
 * comes into load(), which takes loadMutex and reads and verifies the block in place. If that
 * fails, repairAll() gives the file up and tries to fill the unread blocks from the repair
 * callback. A flag is stored with release only after the block's bytes are in place and match
 * their checksum, so a reader that sees 1 with acquire may use them without the lock. Flags never
 * go back to 0.
 */
#include "replay/timeline/IndexImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/LogRecord.h"
#include "common/PositionedIo.h"

namespace orvreplay {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotate(std::uint64_t x, unsigned r) { return (x << r) | (x >> (64 - r)); }

// Copied with memcpy because p need not be aligned; the word takes the machine's byte order, and
// so does the checksum.
std::uint64_t word(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t mixLane(std::uint64_t lane, std::uint64_t input) {
    return rotate(lane + input * kPrime2, 31) * kPrime1;
}

}  // namespace

std::uint64_t IndexImage::checksum(const void* data, std::size_t n) {
    // Four lanes of 64-bit words, as fast as memory reads them, then the
    // tail byte by byte; every bit of the input moves the result.
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, kPrime3};
    std::size_t i = 0;
    // A 16384-byte block takes exactly 512 rounds and leaves no tail; 70 bytes would take two
    // rounds and leave 6 bytes for the loop below.
    for (; i + 32 <= n; i += 32)
        for (int l = 0; l < 4; ++l) lanes[l] = mixLane(lanes[l], word(p + i + 8 * l));
    std::uint64_t h = rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) +
                      rotate(lanes[3], 18) + static_cast<std::uint64_t>(n);
    for (; i < n; ++i) h = rotate(h ^ (p[i] * kPrime3), 11) * kPrime1;
    // Multiplying carries bits upwards only, so the shifts bring the high bits back down.
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
}

// The block count is rounded up: 40000 bytes make 3 blocks. An empty image still maps one byte,
// since mmap refuses a length of 0, and the destructor must unmap that same length.
IndexImage::IndexImage(int fd, std::uint64_t fileBytes, std::vector<std::uint64_t> blockChecksums,
                       std::size_t firstCheckedBlock)
    : bytes(fileBytes),
      blockCount(static_cast<std::size_t>((fileBytes + kBlockBytes - 1) >> kBlockShift)),
      fd(fd),
      checksums(std::move(blockChecksums)),
      firstChecked(firstCheckedBlock) {
    // Address space only: a page takes memory once a block is read into it.
    void* reserved = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // The destructor does not run when a constructor throws, so the descriptor taken over is
    // closed here.
    if (reserved == MAP_FAILED) {
        ::close(fd);
        throw IndexFault(std::string("no address space for the index: ") + std::strerror(errno));
    }
    base = static_cast<char*>(reserved);
    // The extra flag stays 0, so a touch just past the last block reaches load() and throws.
    ready.reset(new std::atomic<std::uint8_t>[blockCount + 1]);
    for (std::size_t b = 0; b <= blockCount; ++b) ready[b].store(0, std::memory_order_relaxed);
}

IndexImage::~IndexImage() {
    munmap(base, bytes == 0 ? 1 : bytes);
    if (fd >= 0) ::close(fd);
}

void IndexImage::setRepair(Repair made) {
    std::lock_guard<std::mutex> lock(loadMutex);
    repair = std::move(made);
}

bool IndexImage::readBlock(std::size_t block) const {
    // The first test also keeps the subtraction from wrapping below zero.
    if (block < firstChecked || block - firstChecked >= checksums.size()) return false;
    char* at = base + (block << kBlockShift);
    // An error, or the file ends short (truncated), fails the block.
    if (!readFully(fd, at, kBlockBytes, block << kBlockShift)) return false;
    // On a mismatch the wrong bytes stay in place, but the flag stays 0 and a repair overwrites
    // them.
    return checksum(at, kBlockBytes) == checksums[block - firstChecked];
}

void IndexImage::load(std::size_t block) const {
    std::lock_guard<std::mutex> lock(loadMutex);
    // Tested before the flag is read, as the index may lie beyond the array.
    if (block >= blockCount) throw IndexFault("a place outside the index was asked for");
    if (ready[block].load(std::memory_order_acquire) != 0) return;  // read by another thread
    if (fd >= 0 && readBlock(block)) {
        blocksRead.fetch_add(1);
        ready[block].store(1, std::memory_order_release);
        return;
    }
    repairAll("block " + std::to_string(block) + " cannot be read or is damaged");
    // repairAll() returns normally even when it failed; only the flag tells.
    if (ready[block].load(std::memory_order_acquire) == 0)
        throw IndexFault("block " + std::to_string(block) + " of the index is damaged");
}

// Under loadMutex.
void IndexImage::repairAll(const std::string& why) const {
    // After a failed repair, each further touch of an unread block ends here and load() throws,
    // while blocks already flagged stay usable.
    if (usedRepair.load()) return;  // said once, the first time
    usedRepair.store(true);
    if (!repair) {
        qxlog::error("index file given up: " + why + "; nothing can replace it");
        return;
    }
    qxlog::error("index file given up: " + why + "; the session goes on from memory");
    const std::size_t lastChecked = firstChecked + checksums.size();
    const Fill fill = [this, lastChecked](std::uint64_t offset, const void* data, std::size_t n) {
        if (offset >= bytes || n > bytes - offset) return;
        const auto* from = static_cast<const char*>(data);
        // Cuts the run at block borders: 1000 bytes at offset 16000 become 384 for block 0 and 616
        // for block 1. Blocks already flagged are skipped, as other threads may be reading them
        // without the lock.
        for (std::uint64_t at = offset; at < offset + n;) {
            const std::size_t block = static_cast<std::size_t>(at >> kBlockShift);
            const std::uint64_t blockEnd = (std::uint64_t{block} + 1) << kBlockShift;
            const std::uint64_t end = std::min<std::uint64_t>(blockEnd, offset + n);
            const bool wanted = block >= firstChecked && block < lastChecked &&
                                ready[block].load(std::memory_order_acquire) == 0;
            if (wanted) std::memcpy(base + at, from + (at - offset), end - at);
            at = end;
        }
    };
    bool made = false;
    try {
        // Runs with loadMutex held, so the repair must not touch an unread block of this image:
        // load() would wait for the same mutex.
        made = repair(fill);
    } catch (const std::exception& e) {
        qxlog::error(std::string("the index could not be made afresh: ") + e.what());
    }
    ::close(fd);
    fd = -1;
    if (!made) return;
    // The bytes made afresh must be those the file held, or the blocks read
    // from it before would not fit with them.
    for (std::size_t b = firstChecked; b < lastChecked; ++b) {
        if (ready[b].load(std::memory_order_acquire) != 0) continue;
        if (checksum(base + (b << kBlockShift), kBlockBytes) != checksums[b - firstChecked]) {
            qxlog::error("the index made afresh differs from the file's; it is not used");
            return;
        }
    }
    // Flags are set only once every unread block has matched, so a repair is taken whole or not at
    // all.
    for (std::size_t b = firstChecked; b < lastChecked; ++b)
        ready[b].store(1, std::memory_order_release);
}

}  // namespace orvreplay
