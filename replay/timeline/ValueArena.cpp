#include "replay/timeline/ValueArena.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace orvreplay {

namespace {

// A length as 7-bit groups, lowest first, the top bit set on all but the last.
std::size_t lengthBytes(std::uint32_t length) {
    std::size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

// The first chunk starts small (a short replay holds a few bytes of values)
// and doubles up to a whole chunk.
constexpr std::size_t kFirstRoom = 4096;

// A chunk's block: its whole room usable at once, its pages taken as the
// entries fill them (the last chunk of a run stays part empty).
ReallocBuffer<char> blockOf(std::size_t room) {
    ReallocBuffer<char> block;
    block.growUnbacked(room);
    return block;
}

}  // namespace

ValueArena::Chunk* ValueArena::chunkFor(std::size_t bytes) {
    if (bytes > kChunkBytes) {
        // A chunk of its own, after the others; the open one stays open.
        if (chunks.size() >= kMostChunks) return nullptr;
        chunks.emplace_back();
        Chunk& own = chunks.back();
        own.own(blockOf(bytes));
        own.room = bytes;
        return &own;
    }
    if (!chunks.empty()) {
        Chunk& last = chunks[open];
        if (bytes <= last.room - last.size) return &last;
        if (last.room < kChunkBytes && last.size + bytes <= kChunkBytes) {
            // Grows in place: nothing refers to it by address.
            const std::size_t room =
                std::min(kChunkBytes, std::max(last.room * 2, last.size + bytes));
            ReallocBuffer<char> grown = blockOf(room);
            std::memcpy(grown.data(), last.bytes.data(), last.size);
            last.own(std::move(grown));
            last.room = room;
            return &last;
        }
    }
    if (chunks.size() >= kMostChunks) return nullptr;
    chunks.emplace_back();
    open = chunks.size() - 1;
    Chunk& fresh = chunks.back();
    fresh.room = chunks.size() == 1 ? std::max(kFirstRoom, bytes) : kChunkBytes;
    fresh.own(blockOf(fresh.room));
    return &fresh;
}

// An entry's word is the length shifted up by one, its lowest bit set for
// a deferred text, whose place and hash follow instead of bytes.
bool ValueArena::appendEntry(std::uint32_t word, const void* from, std::size_t bytes,
                             ValueRef& ref) {
    const std::size_t entry = lengthBytes(word) + bytes;
    Chunk* chunk = chunkFor(entry);
    if (chunk == nullptr) return false;
    const auto index = static_cast<std::size_t>(chunk - chunks.data());
    ref = static_cast<ValueRef>(index << kChunkBits | chunk->size);
    char* at = chunk->bytes.data() + chunk->size;
    for (std::uint32_t rest = word;; rest >>= 7) {
        const auto low = static_cast<unsigned char>(rest & 0x7f);
        if (rest < 0x80) {
            *at++ = static_cast<char>(low);
            break;
        }
        *at++ = static_cast<char>(low | 0x80);
    }
    if (bytes != 0) std::memcpy(at, from, bytes);
    chunk->size += entry;
    return true;
}

bool ValueArena::append(std::string_view text, ValueRef& ref) {
    if (text.size() > kLongestText) return false;
    const auto length = static_cast<std::uint32_t>(text.size());
    return appendEntry(length << 1, text.data(), text.size(), ref);
}

bool ValueArena::appendDeferred(std::uint64_t place, std::uint32_t length, std::uint64_t hash,
                                ValueRef& ref) {
    if (length > kLongestText) return false;
    unsigned char found[16];
    std::memcpy(found, &place, 8);
    std::memcpy(found + 8, &hash, 8);
    return appendEntry(length << 1 | 1U, found, sizeof found, ref);
}

ValueSpan ValueArena::span(ValueRef ref) const {
    // A length word of 32 bits takes at most five 7-bit groups.
    std::size_t room = 5;
    if (image != nullptr) {
        // Read from an index file: the entry must lie in its chunk.
        if (!holdsRef(ref)) return ValueSpan{};
        const Chunk& chunk = chunks[ref >> kChunkBits];
        room = std::min(room, chunk.size - (ref & (kChunkBytes - 1)));
        image->ensure(data(ref), room);
    }
    const auto* at = reinterpret_cast<const unsigned char*>(data(ref));
    std::uint32_t word = 0;
    std::uint32_t read = 1;
    for (unsigned shift = 0;; shift += 7, ++read) {
        if (read > room) return ValueSpan{};
        const unsigned char byte = at[read - 1];
        word |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    const std::uint32_t length = word >> 1;
    return ValueSpan{ref + read, (word & 1U) != 0 ? length | ValueSpan::kDeferred : length};
}

void ValueArena::deferredAt(ValueSpan span, std::uint64_t& place, std::uint64_t& hash) const {
    place = 0;
    hash = 0;
    if (image != nullptr && !holds(span)) return;  // a damaged index
    const char* at = data(span.offset);
    if (image != nullptr) image->ensure(at, 16);
    std::memcpy(&place, at, 8);
    std::memcpy(&hash, at + 8, 8);
}

std::size_t ValueArena::entryBytes(ValueRef ref) const {
    const ValueSpan found = span(ref);
    return found.offset - ref + (found.deferred() ? 16 : found.size());
}

std::string_view ValueArena::entry(ValueRef ref) const {
    const std::size_t bytes = entryBytes(ref);
    const char* at = data(ref);
    if (image != nullptr) image->ensure(at, bytes);
    return std::string_view(at, bytes);
}

bool ValueArena::copyEntry(const ValueArena& from, ValueRef entry, ValueRef& ref) {
    const ValueSpan span = from.span(entry);
    if (!span.deferred()) return append(from.text(span), ref);
    std::uint64_t place = 0;
    std::uint64_t hash = 0;
    from.deferredAt(span, place, hash);
    return appendDeferred(place, span.size(), hash, ref);
}

bool ValueArena::holdsRef(ValueRef ref) const {
    const std::size_t chunk = ref >> kChunkBits;
    return chunk < chunks.size() && (ref & (kChunkBytes - 1)) < chunks[chunk].size;
}

void ValueArena::view(const IndexImage* of, const std::vector<const char*>& starts,
                      const std::vector<std::size_t>& sizes) {
    clear();
    image = of;
    chunks.resize(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        chunks[i].start = starts[i];
        chunks[i].size = sizes[i];
    }
}

bool ValueArena::holds(ValueSpan span) const {
    const std::size_t chunk = span.offset >> kChunkBits;
    if (chunk >= chunks.size()) return false;
    const std::size_t at = span.offset & (kChunkBytes - 1);
    const std::size_t bytes = span.deferred() ? 16 : span.size();
    return at <= chunks[chunk].size && bytes <= chunks[chunk].size - at;
}

bool ValueArena::absorb(ValueArena& other, std::uint32_t& added) {
    if (other.chunks.size() > kMostChunks - chunks.size()) return false;
    added = static_cast<std::uint32_t>(chunks.size() << kChunkBits);
    const std::size_t otherOpen = other.open;
    if (!other.chunks.empty()) open = chunks.size() + otherOpen;
    for (Chunk& chunk : other.chunks) chunks.push_back(std::move(chunk));
    other.clear();
    return true;
}

void ValueArena::shrinkToFit() {
    for (Chunk& chunk : chunks) {
        if (chunk.bytes.empty()) continue;
        // A chunk filled but for its last few bytes is not worth a copy.
        if (chunk.room - chunk.size <= chunk.room / 8) continue;
        chunk.bytes.truncate(std::max<std::size_t>(chunk.size, 1));
        chunk.bytes.shrinkToFit();
        chunk.start = chunk.bytes.data();
        chunk.room = chunk.size;
    }
    chunks.shrink_to_fit();
}

void ValueArena::clear() {
    chunks = std::vector<Chunk>();
    open = 0;
    image = nullptr;
}

std::size_t ValueArena::bytes() const {
    std::size_t total = chunks.capacity() * sizeof(Chunk);
    for (const Chunk& chunk : chunks) total += chunk.room;
    return total;
}

std::size_t ValueArena::used() const {
    std::size_t total = 0;
    for (const Chunk& chunk : chunks) total += chunk.size;
    return total;
}

}  // namespace orvreplay
