/*
 * Keeps the texts end to end in one block and finds them by content through slots that hold only
 * numbers, so each probe compares against the bytes themselves. Adding looks the text up first and
 * appends it only when an empty slot is met. Growing the slots places every number anew, since a
 * text's slot depends on how many slots there are.
 */
#include "replay/timeline/TextTable.h"

#include <algorithm>
#include <limits>

namespace orvreplay {

namespace {

constexpr std::size_t kFirstSlots = 64;
constexpr std::size_t kMostBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::uint64_t TextTable::hashOf(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The cast makes bytes above 127 hash alike whether char is signed or not.
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

// Needs a power of two of slots, at least one, for the mask to work. Returns the slot of the text
// or the empty one where it would go; slots.size() means neither was met.
std::size_t TextTable::slotOf(std::string_view text) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hashOf(text)) & mask;
    // A table read from an index file ends its probe after a full turn.
    for (std::size_t probes = 0; probes <= mask; ++probes) {
        const std::uint32_t held = slots[slot];
        if (held == 0 || (held <= size() && this->text(held - 1) == text)) return slot;
        slot = (slot + 1) & mask;
    }
    return slots.size();
}

bool TextTable::find(std::string_view text, std::uint32_t& id) const {
    const std::size_t room = slots.size();
    if (room == 0 || (room & (room - 1)) != 0) return false;
    const std::size_t slot = slotOf(text);
    if (slot == room || slots[slot] == 0) return false;
    id = slots[slot] - 1;
    return true;
}

void TextTable::grow() {
    // With 64 slots the 33rd text doubles them to 128; with none left and 1000 texts held, the
    // room goes from 64 up to 2048.
    std::size_t room = slots.empty() ? kFirstSlots : slots.size() * 2;
    while (room < (size() + 1) * 2) room *= 2;
    slots = ReallocBuffer<std::uint32_t>();
    slots.growTo(room);
    std::fill(slots.begin(), slots.end(), 0U);
    // Every text again (also after stopAdding, when adding starts anew).
    for (std::uint32_t id = 0; id < size(); ++id) slots[slotOf(text(id))] = id + 1;
}

bool TextTable::intern(std::string_view text, std::uint32_t& id) {
    if (starts.empty()) starts.push_back(0);
    // Kept at most half full, so that a probe meets an empty slot soon.
    if ((size() + 1) * 2 > slots.size()) grow();
    const std::size_t slot = slotOf(text);
    if (slot == slots.size()) return false;
    if (slots[slot] != 0) {
        id = slots[slot] - 1;
        return true;
    }
    // Subtracting keeps the test from overflowing, and nothing has been appended yet when it
    // refuses.
    if (text.size() > kMostBytes - bytes.size() || size() + 1 >= kMostBytes) return false;
    bytes.append(text.data(), text.size());
    starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    id = static_cast<std::uint32_t>(size() - 1);
    slots[slot] = id + 1;
    return true;
}

void TextTable::stopAdding() {
    slots = ReallocBuffer<std::uint32_t>();
    bytes.shrinkToFit();
    starts.shrinkToFit();
}

void TextTable::clear() {
    bytes.clear();
    starts = ReallocBuffer<std::uint32_t>();
    bytes = ReallocBuffer<char>();
    slots = ReallocBuffer<std::uint32_t>();
}

std::size_t TextTable::heapBytes() const {
    return bytes.capacity() + starts.capacity() * sizeof(std::uint32_t) +
           slots.capacity() * sizeof(std::uint32_t);
}

}  // namespace orvreplay
