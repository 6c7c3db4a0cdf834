#include "replay/timeline/SpillArea.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "common/LogRecord.h"

namespace orvreplay {

namespace {

constexpr std::size_t kAlignment = std::size_t{64} << 10;  // whole pages, few holes
// How often the area looks at the process's file pages: between two looks
// the loader's threads touch a few megabytes at most.
constexpr std::chrono::milliseconds kLookPeriod{5};

// The process's resident pages of files and shared memory (/proc/self/statm's
// third field), in bytes; the most there is when it cannot be read, so that
// the area then drops its pages at every look.
std::size_t residentFileBytes(int statm) {
    char text[128];
    const ssize_t got = statm < 0 ? -1 : ::pread(statm, text, sizeof text - 1, 0);
    if (got <= 0) return std::numeric_limits<std::size_t>::max();
    text[got] = '\0';
    unsigned long long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(shared) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t roundUp(std::size_t bytes) {
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

int openUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = folder + "/spill.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// The open area: its file, the address space reserved over it, and the
// thread that drops its pages. base, reserved and fd are set before the
// area is published and never change; the rest is under areaMutex.
struct Area {
    int fd = -1;
    char* base = nullptr;
    std::size_t reserved = 0;
    std::size_t mostResident = 0;
    std::size_t end = 0;  // the first byte no block was handed out from
    std::size_t liveBlocks = 0;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;  // the most liveBytes was
    bool saidFull = false;      // the disk's lack of room was logged
    std::thread trimmer;
    std::mutex stopMutex;  // guards stop, with stopped
    std::condition_variable stopped;
    bool stop = false;

    void trimEvery() {
        const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        std::unique_lock<std::mutex> lock(stopMutex);
        while (!stopped.wait_for(lock, kLookPeriod, [this] { return stop; }))
            if (residentFileBytes(statm) > mostResident) dropPages();
        if (statm >= 0) ::close(statm);
    }
    void dropPages() const;
    bool allocate(std::size_t offset, std::size_t bytes) const {
        int failed;
        do {
            failed = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(bytes));
        } while (failed != 0 && errno == EINTR);
        return failed == 0;
    }
    void punch(std::size_t offset, std::size_t bytes) const {
        if (bytes == 0) return;
        // Gives the disk space back and drops the pages, written or not.
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(bytes));
    }
};

std::mutex areaMutex;  // guards area, scopes and setting, and every Area's blocks
Area* area = nullptr;
int scopes = 0;
SpillArea::Setting setting;
// What wants() compares with: the setting's least block while a scope
// lives, else "never" (read without the lock on every growth of an array).
std::atomic<std::size_t> leastWanted{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> trimCount{0};

void Area::dropPages() const {
    // Shared file pages: dropping them loses nothing (see SpillArea.h).
    ::madvise(base, reserved, MADV_DONTNEED);
    trimCount.fetch_add(1, std::memory_order_relaxed);
}

// Under areaMutex.
Area* openArea() {
    const int fd = openUnnamed(setting.folder);
    if (fd < 0) {
        qxlog::error("the load keeps its arrays in memory: no file for them in " + setting.folder +
                     ": " + std::strerror(errno));
        return nullptr;
    }
    void* reserved = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(setting.mostBytes)) == 0)
        reserved = ::mmap(nullptr, setting.mostBytes, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (reserved == MAP_FAILED) {
        qxlog::error(std::string("the load keeps its arrays in memory: ") + std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    auto* opened = new Area;
    opened->fd = fd;
    opened->base = static_cast<char*>(reserved);
    opened->reserved = setting.mostBytes;
    opened->mostResident = setting.mostResidentBytes;
    opened->trimmer = std::thread([opened] { opened->trimEvery(); });
    return opened;
}

// Under areaMutex: closes the area once nothing needs it.
void closeIfUnused() {
    if (area == nullptr || scopes > 0 || area->liveBlocks > 0) return;
    {
        std::lock_guard<std::mutex> lock(area->stopMutex);
        area->stop = true;
    }
    area->stopped.notify_all();
    area->trimmer.join();
    qxlog::info("the file of the load's arrays is gone; it held " +
                std::to_string(area->peakBytes >> 20) + " MiB at most");
    ::munmap(area->base, area->reserved);
    ::close(area->fd);
    delete area;
    area = nullptr;
}

// Under areaMutex: a block at the end of the area, or null.
void* takeLocked(std::size_t bytes) {
    if (area == nullptr || scopes == 0) return nullptr;
    const std::size_t rounded = roundUp(bytes == 0 ? 1 : bytes);
    if (rounded > area->reserved - area->end) return nullptr;
    if (!area->allocate(area->end, rounded)) {
        if (!area->saidFull)
            qxlog::error(std::string("the load's arrays go to memory: no room for them on disk: ") +
                         std::strerror(errno));
        area->saidFull = true;
        return nullptr;
    }
    void* block = area->base + area->end;
    area->end += rounded;
    ++area->liveBlocks;
    area->liveBytes += rounded;
    area->peakBytes = std::max(area->peakBytes, area->liveBytes);
    return block;
}

// Under areaMutex.
void giveLocked(void* block, std::size_t bytes) {
    const auto offset = static_cast<std::size_t>(static_cast<char*>(block) - area->base);
    const std::size_t rounded = roundUp(bytes == 0 ? 1 : bytes);
    area->punch(offset, rounded);
    --area->liveBlocks;
    area->liveBytes -= rounded;
}

}  // namespace

SpillArea::Scope::Scope(const Setting& wanted) {
    std::lock_guard<std::mutex> lock(areaMutex);
    if (scopes++ == 0) {
        setting = wanted;
        if (area == nullptr) area = openArea();
        if (area != nullptr) leastWanted.store(setting.leastBlockBytes);
    }
}

SpillArea::Scope::~Scope() {
    std::lock_guard<std::mutex> lock(areaMutex);
    if (--scopes == 0) leastWanted.store(std::numeric_limits<std::size_t>::max());
    closeIfUnused();
}

bool SpillArea::wants(std::size_t bytes) {
    return bytes >= leastWanted.load(std::memory_order_relaxed);
}

void* SpillArea::take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(areaMutex);
    return takeLocked(bytes);
}

void SpillArea::give(void* block, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(areaMutex);
    giveLocked(block, bytes);
    closeIfUnused();
}

void* SpillArea::resize(void* block, std::size_t oldBytes, std::size_t bytes,
                        std::size_t keepBytes) {
    std::lock_guard<std::mutex> lock(areaMutex);
    const auto offset = static_cast<std::size_t>(static_cast<char*>(block) - area->base);
    const std::size_t oldRounded = roundUp(oldBytes == 0 ? 1 : oldBytes);
    const std::size_t rounded = roundUp(bytes == 0 ? 1 : bytes);
    if (rounded <= oldRounded) {
        area->punch(offset + rounded, oldRounded - rounded);
        area->liveBytes -= oldRounded - rounded;
        if (offset + oldRounded == area->end) area->end = offset + rounded;
        return block;
    }
    // The last block grows where it lies: no copy.
    const std::size_t more = rounded - oldRounded;
    if (offset + oldRounded == area->end && more <= area->reserved - area->end &&
        area->allocate(area->end, more)) {
        area->end += more;
        area->liveBytes += more;
        area->peakBytes = std::max(area->peakBytes, area->liveBytes);
        return block;
    }
    void* moved = takeLocked(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, keepBytes);
    giveLocked(block, oldBytes);
    return moved;
}

std::size_t SpillArea::blockBytes() {
    std::lock_guard<std::mutex> lock(areaMutex);
    return area == nullptr ? 0 : area->liveBytes;
}

std::size_t SpillArea::trims() { return trimCount.load(); }

void SpillArea::trim() {
    std::lock_guard<std::mutex> lock(areaMutex);
    if (area != nullptr) area->dropPages();
}

}  // namespace orvreplay
