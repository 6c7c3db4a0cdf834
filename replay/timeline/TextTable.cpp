#include "replay/timeline/TextTable.h"

#include <functional>
#include <limits>

namespace orvreplay {

namespace {

constexpr std::size_t kFirstSlots = 64;
constexpr std::size_t kMostBytes = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::size_t TextTable::slotOf(std::string_view text) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = std::hash<std::string_view>()(text) & mask;
    while (slots[slot] != 0 && this->text(slots[slot] - 1) != text) slot = (slot + 1) & mask;
    return slot;
}

void TextTable::grow() {
    std::size_t room = slots.empty() ? kFirstSlots : slots.size() * 2;
    while (room < (size() + 1) * 2) room *= 2;
    slots.assign(room, 0);
    // Every text again (also after stopAdding, when adding starts anew).
    for (std::uint32_t id = 0; id < size(); ++id) slots[slotOf(text(id))] = id + 1;
}

bool TextTable::intern(std::string_view text, std::uint32_t& id) {
    if (starts.empty()) starts.push_back(0);
    // Kept at most half full, so that a probe meets an empty slot soon.
    if ((size() + 1) * 2 > slots.size()) grow();
    const std::size_t slot = slotOf(text);
    if (slots[slot] != 0) {
        id = slots[slot] - 1;
        return true;
    }
    if (text.size() > kMostBytes - bytes.size() || size() + 1 >= kMostBytes) return false;
    bytes.append(text.data(), text.size());
    starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    id = static_cast<std::uint32_t>(size() - 1);
    slots[slot] = id + 1;
    return true;
}

void TextTable::stopAdding() {
    slots = std::vector<std::uint32_t>();
    bytes.shrinkToFit();
    starts.shrinkToFit();
}

void TextTable::clear() {
    bytes.clear();
    starts.clear();
    slots = std::vector<std::uint32_t>();
}

std::size_t TextTable::heapBytes() const {
    return bytes.capacity() + starts.capacity() * sizeof(std::uint32_t) +
           slots.capacity() * sizeof(std::uint32_t);
}

}  // namespace orvreplay
