#pragma once
// The value texts of a variable cache: each text stored once, its length
// before it, in chunks of memory that never move, so that a row refers to
// its text by one 32-bit number and loaders on several threads fill arenas
// of their own that are joined afterwards without copying a byte.
//
// A reference is (chunk << kChunkBits) | position; an entry never straddles
// two chunks, and a text longer than a chunk gets a chunk of its own.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "replay/timeline/IndexImage.h"
#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {

// Where a value text lies in an arena: its bytes start at `offset` (a
// reference as above, past the entry's length) and run `length` bytes; or,
// for a text left where it was recorded (DeferredText.h), the place and
// hash it was found with lie there, and `length` holds kDeferred besides.
struct ValueSpan {
    static constexpr std::uint32_t kDeferred = 0x80000000U;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;

    bool deferred() const { return (length & kDeferred) != 0; }
    std::uint32_t size() const { return length & ~kDeferred; }
};

// The entry of one text in an arena.
using ValueRef = std::uint32_t;

class ValueArena {
  public:
    static constexpr unsigned kChunkBits = 20;
    static constexpr std::size_t kChunkBytes = std::size_t{1} << kChunkBits;
    static constexpr std::size_t kMostChunks = std::size_t{1} << (32 - kChunkBits);

    ValueArena() = default;
    ValueArena(ValueArena&&) noexcept = default;
    ValueArena& operator=(ValueArena&&) noexcept = default;
    ValueArena(const ValueArena&) = delete;
    ValueArena& operator=(const ValueArena&) = delete;

    // The longest text an arena holds (a length with kDeferred clear, and
    // below the "no text" of ValueChanges).
    static constexpr std::uint32_t kLongestText = ValueSpan::kDeferred - 2;

    // Stores a text; false (nothing stored) once the arena is full.
    bool append(std::string_view text, ValueRef& ref);
    // Stores what a deferred text is found by: its place, length and hash.
    bool appendDeferred(std::uint64_t place, std::uint32_t length, std::uint64_t hash,
                        ValueRef& ref);
    // The place and hash of a deferred text's span.
    void deferredAt(ValueSpan span, std::uint64_t& place, std::uint64_t& hash) const;
    // The bytes an entry takes in the arena, its length included.
    std::size_t entryBytes(ValueRef ref) const;
    // Those bytes themselves, as the arena stores them (for writing the
    // arena out in another order).
    std::string_view entry(ValueRef ref) const;
    // Stores a copy of an entry of another arena, deferred or not.
    bool copyEntry(const ValueArena& from, ValueRef entry, ValueRef& ref);
    // Asks for an entry to be fetched into the cache, for a walk that reads
    // entries a few ahead of the one it copies.
    void prefetch(ValueRef ref) const { __builtin_prefetch(data(ref)); }
    // The text of an entry this arena gave (or absorbed).
    ValueSpan span(ValueRef ref) const;
    // The bytes of a text stored here (not deferred).
    std::string_view text(ValueSpan span) const {
        const char* first = data(span.offset);
        if (image != nullptr) image->ensure(first, span.size());
        return std::string_view(first, span.size());
    }
    std::string_view text(ValueRef ref) const { return text(span(ref)); }
    // Whether a span lies within what the arena holds.
    bool holds(ValueSpan span) const;
    // Whether an entry's place lies within what the arena holds.
    bool holdsRef(ValueRef ref) const;

    // An arena whose chunks are views of an index image: chunk i's bytes
    // start at starts[i] and run sizes[i] bytes.
    void view(const IndexImage* of, const std::vector<const char*>& starts,
              const std::vector<std::size_t>& sizes);
    // The chunks' bytes in order, for writing the arena out.
    std::size_t chunkCount() const { return chunks.size(); }
    std::string_view chunkBytes(std::size_t i) const {
        return std::string_view(chunks[i].start, chunks[i].size);
    }

    // Moves the chunks of `other` after this arena's own, with the number to
    // add to its references; false (both left as they were) when they do not
    // fit in one arena.
    bool absorb(ValueArena& other, std::uint32_t& added);
    // Gives back the room after the last entry of each chunk.
    void shrinkToFit();
    void clear();
    bool empty() const { return chunks.empty(); }
    std::size_t bytes() const;
    // The bytes of the entries stored, lengths included.
    std::size_t used() const;

  private:
    struct Chunk {
        ReallocBuffer<char> bytes;    // its room, all usable (none for a view)
        const char* start = nullptr;  // bytes.data(), or the chunk's place in an index image
        std::size_t size = 0;         // bytes used
        std::size_t room = 0;         // bytes allocated (none for a view)
        void own(ReallocBuffer<char> block) {
            bytes = std::move(block);
            start = bytes.data();
        }
    };
    const char* data(std::uint32_t offset) const {
        return chunks[offset >> kChunkBits].start + (offset & (kChunkBytes - 1));
    }
    // The chunk a new entry of `bytes` goes to, opened when needed; null when full.
    Chunk* chunkFor(std::size_t bytes);
    // Appends an entry: its length word, then `bytes` bytes from `from`.
    bool appendEntry(std::uint32_t word, const void* from, std::size_t bytes, ValueRef& ref);

    std::vector<Chunk> chunks;
    std::size_t open = 0;               // the chunk entries are appended to, when any
    const IndexImage* image = nullptr;  // the chunks are its views, when set
};

}  // namespace orvreplay
