#include "replay/timeline/TextTable.h"

#include <functional>
#include <limits>

namespace orvreplay {

namespace {

constexpr std::size_t kFirstSlots = 64;
constexpr std::size_t kMostBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

namespace {

// A slot holds the high half of its text's hash, which also picks where the
// text's probe starts: growing moves the slots without reading a text.
std::uint64_t tagOf(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> 32 << 32; }
std::size_t startOf(std::uint64_t tag, std::size_t mask) {
    return static_cast<std::size_t>(tag >> 32) & mask;
}
std::uint32_t numberIn(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
constexpr std::uint64_t kTagBits = ~std::uint64_t{0xffffffffU};

// Kept at most 70% full, so that a probe meets an empty slot within a few
// slots, most often in the cache line it starts in.
bool roomFor(std::size_t texts, std::size_t slots) { return texts * 10 <= slots * 7; }

}  // namespace

std::size_t TextTable::slotOf(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t tag = tagOf(hash);
    for (std::size_t slot = startOf(tag, mask);; slot = (slot + 1) & mask) {
        const std::uint64_t held = slots[slot];
        if (held == 0) return slot;
        if ((held & kTagBits) == tag && this->text(numberIn(held) - 1) == text) return slot;
    }
}

void TextTable::grow() {
    std::size_t room = slots.empty() ? kFirstSlots : slots.size() * 2;
    while (!roomFor(size() + 1, room)) room *= 2;
    std::vector<std::uint64_t> old = std::move(slots);
    slots.assign(room, 0);
    const std::size_t mask = room - 1;
    const auto place = [&](std::uint64_t held) {
        std::size_t slot = startOf(held & kTagBits, mask);
        while (slots[slot] != 0) slot = (slot + 1) & mask;
        slots[slot] = held;
    };
    if (!old.empty()) {
        for (const std::uint64_t held : old) {
            if (held != 0) place(held);
        }
        return;
    }
    // Every text again (after stopAdding, when adding starts anew).
    for (std::uint32_t id = 0; id < size(); ++id)
        place(tagOf(std::hash<std::string_view>()(text(id))) | (id + 1));
}

bool TextTable::intern(std::string_view text, std::uint32_t& id) {
    if (starts.empty()) starts.push_back(0);
    if (!roomFor(size() + 1, slots.size())) grow();
    const std::size_t hash = std::hash<std::string_view>()(text);
    const std::size_t slot = slotOf(text, hash);
    if (slots[slot] != 0) {
        id = numberIn(slots[slot]) - 1;
        return true;
    }
    if (text.size() > kMostBytes - bytes.size() || size() + 1 >= kMostBytes) return false;
    bytes.append(text.data(), text.size());
    starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    id = static_cast<std::uint32_t>(size() - 1);
    slots[slot] = tagOf(hash) | (id + 1);
    return true;
}

void TextTable::stopAdding() {
    slots = std::vector<std::uint64_t>();
    bytes.shrinkToFit();
    starts.shrinkToFit();
}

void TextTable::clear() {
    bytes.clear();
    starts.clear();
    slots = std::vector<std::uint64_t>();
}

std::size_t TextTable::heapBytes() const {
    return bytes.capacity() + starts.capacity() * sizeof(std::uint32_t) +
           slots.capacity() * sizeof(std::uint64_t);
}

}  // namespace orvreplay
