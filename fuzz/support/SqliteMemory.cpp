#include "fuzz/support/SqliteMemory.h"

#include <sanitizer/asan_interface.h>
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "fuzz/support/FuzzProcess.h"

namespace qxfuzz {
namespace {

// Blocks of 16 bytes up to 64 KiB by powers of two; larger ones come from
// malloc and go back to it. Each block starts with a header that holds its
// class (or, past the classes, its size), which keeps the rest 16-byte
// aligned as SQLite wants.
constexpr std::size_t kHeader = 16;
constexpr int kClasses = 13;
constexpr std::size_t kSmallest = 16;
constexpr std::size_t kLargeFlag = std::size_t{1} << 63;

std::size_t classSize(int sizeClass) { return kSmallest << sizeClass; }

int classOf(std::size_t bytes) {
    int sizeClass = 0;
    while (sizeClass < kClasses && classSize(sizeClass) < bytes) ++sizeClass;
    return sizeClass;  // kClasses: too large for a class
}

struct FreeLists {
    std::mutex mutex;
    std::array<std::vector<char*>, kClasses> blocks;  // headers of free blocks
};

FreeLists& freeLists() {
    static FreeLists* lists = new FreeLists;  // never destroyed: SQLite may free at exit
    return *lists;
}

char* headerOf(void* user) { return static_cast<char*>(user) - kHeader; }
std::size_t& tagOf(char* header) { return *reinterpret_cast<std::size_t*>(header); }

void* quickMalloc(int requested) {
    if (requested <= 0) return nullptr;
    const auto bytes = static_cast<std::size_t>(requested);
    const int sizeClass = classOf(bytes);
    char* header = nullptr;
    if (sizeClass < kClasses) {
        FreeLists& lists = freeLists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        auto& free = lists.blocks[static_cast<std::size_t>(sizeClass)];
        if (!free.empty()) {
            header = free.back();
            free.pop_back();
        }
    }
    const std::size_t usable = sizeClass < kClasses ? classSize(sizeClass) : bytes;
    if (header == nullptr) {
        header = static_cast<char*>(std::malloc(kHeader + usable));
        if (header == nullptr) return nullptr;
        tagOf(header) =
            sizeClass < kClasses ? static_cast<std::size_t>(sizeClass) : (bytes | kLargeFlag);
    }
    ASAN_UNPOISON_MEMORY_REGION(header + kHeader, usable);
    return header + kHeader;
}

int quickSize(void* user) {
    if (user == nullptr) return 0;
    const std::size_t tag = tagOf(headerOf(user));
    if ((tag & kLargeFlag) != 0) return static_cast<int>(tag & ~kLargeFlag);
    return static_cast<int>(classSize(static_cast<int>(tag)));
}

void quickFree(void* user) {
    if (user == nullptr) return;
    char* header = headerOf(user);
    const std::size_t tag = tagOf(header);
    if ((tag & kLargeFlag) != 0) {
        std::free(header);
        return;
    }
    ASAN_POISON_MEMORY_REGION(user, classSize(static_cast<int>(tag)));
    FreeLists& lists = freeLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    lists.blocks[tag].push_back(header);
}

void* quickRealloc(void* user, int requested) {
    if (requested <= quickSize(user)) return user;
    void* moved = quickMalloc(requested);
    if (moved != nullptr && user != nullptr) {
        std::memcpy(moved, user, static_cast<std::size_t>(quickSize(user)));
        quickFree(user);
    }
    return moved;
}

int quickRoundup(int requested) {
    if (requested <= 0) return 0;
    const int sizeClass = classOf(static_cast<std::size_t>(requested));
    return sizeClass < kClasses ? static_cast<int>(classSize(sizeClass)) : requested;
}

int quickInit(void*) { return SQLITE_OK; }
void quickShutdown(void*) {}

}  // namespace

void useQuickSqliteMemory() {
    static const bool installed = [] {
        static const sqlite3_mem_methods methods = {quickMalloc,   quickFree,    quickRealloc,
                                                    quickSize,     quickRoundup, quickInit,
                                                    quickShutdown, nullptr};
        // Without SQLite's count of the memory in use, which nothing here
        // reads: it takes a process-wide lock around every allocation and free.
        // And without the first bulk of pages every page cache allocates (some
        // 80 KiB, past the free lists' classes): SQLite makes a page cache for
        // every temporary table a statement builds, sorts and IN lists among
        // them, and the sanitizer's allocator poisons the whole bulk at each
        // free. Pages then come one at a time from the free lists.
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
               sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK &&
               sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    require(installed, "SQLite was used before its allocator could be set");
}

}  // namespace qxfuzz
