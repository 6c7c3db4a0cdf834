#pragma once
// The image of an index file in this process's memory: the timeline's
// arrays read from the file block by block, each block the first time the
// replay touches it, and checked against its checksum before it is used.
//
// Why not map the file: a file truncated or rewritten while mapped makes
// the next touch of a lost page a SIGBUS, which no check before the touch
// can rule out and which would end the adapter. The image instead reserves
// anonymous address space as large as the file (no memory until touched),
// and reads each block into its place with pread: a short read or a wrong
// checksum is an error the image handles, never a signal. Pointers into the
// image stay valid for its lifetime, so the timeline's arrays are views of
// it exactly as they are views of their heap blocks in a session from
// memory.
//
// When a block cannot be read or is damaged, the image asks its repair
// (set by whoever opened it) for the whole image's bytes made afresh from
// the recording, fills every block not read yet from them, says so in one
// log line and reads the file no more: the session goes on from memory,
// and every pointer already handed out stays valid. Without a repair, or
// when the repair fails, the touch throws IndexFault.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvreplay {

// A block of the index could not be used and nothing could replace it.
class IndexFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IndexImage {
  public:
    static constexpr unsigned kBlockShift = 14;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockShift;

    // Writes the bytes of the whole image, made afresh, through `fill`
    // (offset, bytes, count), in any order; false when it cannot.
    using Fill = std::function<void(std::uint64_t, const void*, std::size_t)>;
    using Repair = std::function<bool(const Fill&)>;

    // An image of `fileBytes` bytes of the open file `fd` (taken over),
    // whose whole blocks from `firstCheckedBlock` on have the given
    // checksums: the timeline's data. The header before and the table of
    // checksums after are read and checked by the opener, never here.
    // Throws IndexFault when the address space cannot be reserved.
    IndexImage(int fd, std::uint64_t fileBytes, std::vector<std::uint64_t> blockChecksums,
               std::size_t firstCheckedBlock);
    ~IndexImage();
    IndexImage(const IndexImage&) = delete;
    IndexImage& operator=(const IndexImage&) = delete;

    void setRepair(Repair repair);
    // Where the file's byte `offset` lies in the image.
    const char* at(std::uint64_t offset) const { return base + offset; }
    std::uint64_t size() const { return bytes; }
    // Makes the bytes [p, p + n) of the image usable: every block they
    // touch read and checked. p must lie in the image.
    void ensure(const void* p, std::size_t n) const {
        if (n == 0) return;
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(p) - base);
        const std::size_t first = offset >> kBlockShift;
        const std::size_t last = (offset + n - 1) >> kBlockShift;
        for (std::size_t b = first; b <= last; ++b)
            if (ready[b].load(std::memory_order_acquire) == 0) load(b);
    }
    // Whether the pointer lies inside the image.
    bool holds(const void* p) const {
        const auto* c = static_cast<const char*>(p);
        return c >= base && c < base + bytes;
    }
    // Whether the file was given up for a repaired image, or is damaged.
    bool repaired() const { return usedRepair.load(); }
    // Bytes read into memory so far.
    std::size_t residentBytes() const { return blocksRead.load() * kBlockBytes; }

    // The checksum of the index format: 64 bits over a block's bytes.
    static std::uint64_t checksum(const void* data, std::size_t n);

  private:
    void load(std::size_t block) const;
    bool readBlock(std::size_t block) const;
    void repairAll(const std::string& why) const;

    char* base = nullptr;
    std::uint64_t bytes = 0;
    std::size_t blockCount = 0;
    mutable int fd = -1;  // under loadMutex; closed once the file is given up
    const std::vector<std::uint64_t> checksums;
    const std::size_t firstChecked;
    // Per block: 0 until read and checked; set once under loadMutex, read
    // without it (acquire) by every touch.
    std::unique_ptr<std::atomic<std::uint8_t>[]> ready;
    mutable std::mutex loadMutex;  // guards reading blocks, repair and fd
    Repair repair;                 // under loadMutex
    mutable std::atomic<bool> usedRepair{false};
    mutable std::atomic<std::size_t> blocksRead{0};
};

}  // namespace orvreplay
