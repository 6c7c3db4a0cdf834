#pragma once
// Distinct texts, numbered 0, 1, ... in the order first met: their bytes in
// one block, each found by its number in a step, and, while texts are still
// added, found by content through an open-addressing table of numbers (4
// bytes a slot, where a hash map node per text costs ten times that and an
// allocation). A replay of a million distinct variable names keeps 4 bytes
// a name beside the names' bytes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "replay/timeline/Column.h"

namespace orvreplay {

class TextTable {
  public:
    // The number of `text`, added when new; false (nothing added) once the
    // texts would exceed what 32-bit numbers and offsets reach.
    bool intern(std::string_view text, std::uint32_t& id);
    // The text of a number the table gave; valid until the next intern.
    // (Read from an index file, a number whose bounds do not fit reads as
    // the empty text.)
    std::string_view text(std::uint32_t id) const {
        const std::uint32_t first = starts[id];
        const std::uint32_t end = starts[id + 1];
        if (end < first || !bytes.holds(first, end - first)) return std::string_view();
        return std::string_view(bytes.span(first, end - first), end - first);
    }
    // The number of a text, when the table still finds texts by content
    // (until stopAdding).
    bool find(std::string_view text, std::uint32_t& id) const;
    std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }

    // No text is added from now on: the look-up by content goes.
    void stopAdding();
    void clear();
    std::size_t heapBytes() const;

  private:
    friend class TimelineSections;

    void grow();
    std::size_t slotOf(std::string_view text) const;
    // The same hash in every build, so that a table read from an index file
    // finds its texts.
    static std::uint64_t hashOf(std::string_view text);

    Column<char> bytes;
    Column<std::uint32_t> starts;  // where each text starts; one more for the end
    Column<std::uint32_t> slots;   // number + 1 of the text there, 0 for none
};

}  // namespace orvreplay
