#pragma once
// Distinct texts, numbered 0, 1, ... in the order first met: their bytes in
// one block, each found by its number in a step, and, while texts are still
// added, found by content through an open-addressing table of numbers (8
// bytes a slot: the number and part of the text's hash, so that a probe
// compares texts only when the hashes agree, and growing reads no text; a
// hash map node per text costs several times that and an allocation). A
// replay of a million distinct variable names keeps 4 bytes a name beside
// the names' bytes once the load is done.

#include <cstdint>
#include <string_view>
#include <vector>

#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {

class TextTable {
  public:
    // The number of `text`, added when new; false (nothing added) once the
    // texts would exceed what 32-bit numbers and offsets reach.
    bool intern(std::string_view text, std::uint32_t& id);
    // The text of a number the table gave; valid until the next intern.
    std::string_view text(std::uint32_t id) const {
        return std::string_view(bytes.data() + starts[id], starts[id + 1] - starts[id]);
    }
    std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }

    // No text is added from now on: the look-up by content goes.
    void stopAdding();
    void clear();
    std::size_t heapBytes() const;

  private:
    void grow();
    // The slot of `text` (of this hash), or the empty one where it would go.
    std::size_t slotOf(std::string_view text, std::size_t hash) const;

    ReallocBuffer<char> bytes;
    ReallocBuffer<std::uint32_t> starts;  // where each text starts; one more for the end
    // The text there: its hash's high half, then its number + 1 (0 for none).
    std::vector<std::uint64_t> slots;
};

}  // namespace orvreplay
