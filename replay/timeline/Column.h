#pragma once
// One array of the timeline, held either in a heap block of its own (a
// session from memory, and every timeline while it is built) or as a view
// of an index file's image (IndexImage.h), whose blocks are read when first
// touched. The replay reads both the same way: every read of an element
// goes through operator[] or span(), which make its block usable first
// when the column is a view; the heap case costs one test.
//
// While built, a column has the interface of the heap block it owns
// (ReallocBuffer.h), so a builder fills it as before.

#include <cstddef>
#include <utility>

#include "replay/timeline/IndexImage.h"
#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {

template <typename T>
class Column {
  public:
    Column() = default;

    // --- reading (either storage)
    std::size_t size() const { return image ? viewCount : own.size(); }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const {
        if (image) {
            image->ensure(viewData + i, sizeof(T));
            return viewData[i];
        }
        return own[i];
    }
    // The elements [first, first + count) as one usable run; count may run
    // past the end only on a damaged index, and is then cut at the end.
    const T* span(std::size_t first, std::size_t count) const {
        if (!image) return own.data() + first;
        if (count != 0) image->ensure(viewData + first, count * sizeof(T));
        return viewData + first;
    }
    // Whether [first, first + count) lies within the column.
    bool holds(std::size_t first, std::size_t count) const {
        return first <= size() && count <= size() - first;
    }
    // Heap bytes held (none for a view).
    std::size_t capacity() const { return image ? 0 : own.capacity(); }
    // The raw elements, for writing the column out: a view's must be made
    // usable first (span).
    const T* data() const { return image ? viewData : own.data(); }

    // --- a view of an index image; the column's own block is given back
    void view(const IndexImage* of, const T* first, std::size_t count) {
        own = ReallocBuffer<T>();
        image = of;
        viewData = first;
        viewCount = count;
    }
    bool isView() const { return image != nullptr; }

    // --- building (heap only: a view is read through the const calls)
    ReallocBuffer<T>& buffer() { return own; }
    T* data() { return own.data(); }
    T& operator[](std::size_t i) { return own[i]; }
    T* begin() { return own.begin(); }
    T* end() { return own.end(); }
    T& back() { return own.back(); }
    void reserve(std::size_t n) { own.reserve(n); }
    void reserveToFill(std::size_t n) { own.reserveToFill(n); }
    void push_back(T value) { own.push_back(value); }
    void append(const T* first, std::size_t n) { own.append(first, n); }
    void growTo(std::size_t n) { own.growTo(n); }
    void truncate(std::size_t n) { own.truncate(n); }
    void clear() { own.clear(); }
    void shrinkToFit() { own.shrinkToFit(); }
    Column& operator=(ReallocBuffer<T>&& built) {
        own = std::move(built);
        image = nullptr;
        return *this;
    }

  private:
    ReallocBuffer<T> own;
    const IndexImage* image = nullptr;
    const T* viewData = nullptr;
    std::size_t viewCount = 0;
};

}  // namespace orvreplay
