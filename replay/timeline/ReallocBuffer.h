#pragma once
// A growing array of plain values (trivially copyable) held in one block
// from malloc: growing and shrinking go through realloc, which resizes a
// large block in place or remaps its pages instead of copying them, so that
// an array reserved generously and trimmed once filled costs neither a copy
// nor a second block at its peak. While a spill area is open (SpillArea.h),
// a block large enough comes from the area's file instead, read and written
// the same way.

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "replay/timeline/SpillArea.h"

namespace orvreplay {

template <typename T>
class ReallocBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by realloc");

  public:
    ReallocBuffer() = default;
    ReallocBuffer(const ReallocBuffer& other) { append(other.data(), other.size()); }
    ReallocBuffer(ReallocBuffer&& other) noexcept { swap(other); }
    ReallocBuffer& operator=(ReallocBuffer other) noexcept {
        swap(other);
        return *this;
    }
    ~ReallocBuffer() { releaseBlock(); }

    void swap(ReallocBuffer& other) noexcept {
        std::swap(values, other.values);
        std::swap(count, other.count);
        std::swap(room, other.room);
        std::swap(spilled, other.spilled);
    }
    // Whether the block lies in a spill area's file.
    bool isSpilled() const { return spilled; }

    T* data() { return values; }
    const T* data() const { return values; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t capacity() const { return room; }
    T* begin() { return values; }
    T* end() { return values + count; }
    const T* begin() const { return values; }
    const T* end() const { return values + count; }
    T& operator[](std::size_t i) { return values[i]; }
    const T& operator[](std::size_t i) const { return values[i]; }
    T& back() { return values[count - 1]; }
    const T& back() const { return values[count - 1]; }

    void reserve(std::size_t wanted) {
        if (wanted > room) resizeBlock(wanted);
    }
    // Reserves room that will all be written soon, and backs it with memory
    // now: one call instead of a page fault per page, each of which costs
    // far more than the page's zeroing on a virtual machine.
    void reserveToFill(std::size_t wanted) {
        reserve(wanted);
        backWithMemory();
    }
    // By value: a value of this very buffer stays valid across the realloc.
    void push_back(T value) {
        if (count == room) resizeBlock(room < 16 ? 16 : room * 2);
        values[count++] = value;
    }
    void append(const T* first, std::size_t n) {
        if (n == 0) return;
        if (n > room - count) resizeBlock(count + n > room * 2 ? count + n : room * 2);
        std::memcpy(values + count, first, n * sizeof(T));
        count += n;
    }
    // Makes the size n; values beyond the old size are unset until written,
    // so that an array filled out of order pays no zeroing first. They are
    // all written soon: the room is backed with memory at once.
    void growTo(std::size_t n) {
        reserveToFill(n);
        count = n;
    }
    // Makes the size n like growTo, but leaves the room unbacked until
    // written: for a block whose tail may never be written.
    void growUnbacked(std::size_t n) {
        reserve(n);
        count = n;
    }
    // Keeps the first n values (n at most size()).
    void truncate(std::size_t n) { count = n; }
    void clear() { count = 0; }
    // Gives back the room beyond size().
    void shrinkToFit() {
        if (room == count) return;
        if (count == 0) {
            releaseBlock();
            values = nullptr;
            room = 0;
            spilled = false;
            return;
        }
        resizeBlock(count);
    }

  private:
    void resizeBlock(std::size_t wanted) {
        if (wanted > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        if (spilled) {
            resizeSpilled(wanted);
            return;
        }
        if (SpillArea::wants(wanted * sizeof(T)) && spill(wanted)) return;
        void* block = std::realloc(values, wanted * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        values = static_cast<T*>(block);
        room = wanted;
        askLargePages();
    }

    void releaseBlock() {
        if (spilled)
            SpillArea::give(values, room * sizeof(T));
        else
            std::free(values);
    }

    // Moves the values to a block of the spill area; false when it has none.
    bool spill(std::size_t wanted) {
        void* block = SpillArea::take(wanted * sizeof(T));
        if (block == nullptr) return false;
        if (count != 0) std::memcpy(block, values, count * sizeof(T));
        std::free(values);
        values = static_cast<T*>(block);
        room = wanted;
        spilled = true;
        return true;
    }

    // A spilled block resized in the area, else moved back to the heap.
    void resizeSpilled(std::size_t wanted) {
        void* block =
            SpillArea::resize(values, room * sizeof(T), wanted * sizeof(T), count * sizeof(T));
        if (block == nullptr) {
            block = std::malloc(wanted * sizeof(T));
            if (block == nullptr) throw std::bad_alloc();
            if (count != 0) std::memcpy(block, values, count * sizeof(T));
            SpillArea::give(values, room * sizeof(T));
            spilled = false;
        }
        values = static_cast<T*>(block);
        room = wanted;
    }

    // A large block is filled once and kept: its pages are better faulted
    // in 2 MiB at a time, since each fault costs far more than the zeroing
    // of a page. Pages not touched yet stay unbacked either way.
    void askLargePages() {
        if (spilled) return;
        constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
        const auto first = reinterpret_cast<std::uintptr_t>(values);
        const std::uintptr_t end = first + room * sizeof(T);
        const std::uintptr_t alignedFirst = (first + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t alignedEnd = end & ~(kLargePage - 1);
        if (alignedEnd <= alignedFirst) return;
        // Advice only: a kernel without large pages leaves the block as it is.
        madvise(reinterpret_cast<void*>(alignedFirst), alignedEnd - alignedFirst, MADV_HUGEPAGE);
    }

    void backWithMemory() {
        // A spilled block's pages are the file's: backing them now would
        // only make them resident until the next trim.
        if (spilled) return;
#ifdef MADV_POPULATE_WRITE
        constexpr std::uintptr_t kPage = 4096;
        const auto first = reinterpret_cast<std::uintptr_t>(values + count);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(values + room);
        const std::uintptr_t pageFirst = (first + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t pageEnd = end & ~(kPage - 1);
        if (pageEnd <= pageFirst) return;
        // Advice only: where the kernel refuses, pages are faulted in as written.
        madvise(reinterpret_cast<void*>(pageFirst), pageEnd - pageFirst, MADV_POPULATE_WRITE);
#endif
    }

    T* values = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
    bool spilled = false;
};

}  // namespace orvreplay
