#pragma once
// An index file damaged as a fuzz input says, for the index readers' targets:
// the input's first byte picks the kind of damage and the rest steers it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxfuzz {

// The bytes of a well-made index file, damaged: replaced whole by the
// input (kind 0), bytes overwritten at places the input names (kind 1),
// the same and then its checksums made to fit again (kind 2: `sealed` set
// when that worked), or cut short at a length the input names (kind 3).
// An empty input leaves the file whole.
std::string damagedIndex(const std::string& whole, const std::uint8_t* data, std::size_t size,
                         bool& sealed);

}  // namespace qxfuzz
