#pragma once
// Dense numbers for the Variable IDs of a recording: the first id added is
// 0, the next new one 1, and so on, so that what the indexes keep per
// variable lies in plain vectors. An open-addressing table of (id, number)
// pairs: the indexes look an id up for every variable row, and a node per
// id (a standard hash map) cost most of their time and memory on a
// recording of half a million variables.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvreplay {

class IdTable {
  public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // The id's number, giving it the next one when it is new.
    std::uint32_t add(int id) {
        if ((count + 1) * 4 > slots.size() * 3) grow();
        Slot& slot = slots[slotOf(id)];
        if (slot.number == kNone) {
            slot.id = id;
            slot.number = static_cast<std::uint32_t>(count++);
        }
        return slot.number;
    }
    // The id's number; kNone when it was never added.
    std::uint32_t find(int id) const {
        if (slots.empty()) return kNone;
        return slots[slotOf(id)].number;
    }
    std::size_t size() const { return count; }
    std::size_t bytes() const { return slots.capacity() * sizeof(Slot); }

  private:
    struct Slot {
        int id = 0;
        std::uint32_t number = kNone;  // kNone: empty
    };

    // The slot holding the id, or the empty one where it would go.
    std::size_t slotOf(int id) const {
        const std::size_t mask = slots.size() - 1;
        // Fibonacci hashing, its high bits: ids that differ in their high
        // bits only (sparse ids) still spread.
        std::size_t at = static_cast<std::size_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ull) >>
            shift);
        while (slots[at].number != kNone && slots[at].id != id) at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots);
        slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
        shift = 64;
        for (std::size_t n = slots.size(); n > 1; n /= 2) --shift;
        for (const Slot& slot : old) {
            if (slot.number != kNone) slots[slotOf(slot.id)] = slot;
        }
    }

    std::vector<Slot> slots;  // a power of two in size, at most three quarters full
    int shift = 64;           // 64 - log2(slots.size())
    std::size_t count = 0;
};

}  // namespace orvreplay
