#pragma once
// The order of many items by an integer key, stable (items of equal keys in
// the order given), in time linear in the items: the loader places rows
// where they belong instead of comparing them.

#include <cstddef>
#include <cstdint>

#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {

// The indices of `keys` in ascending order of their keys: a counting sort
// when the keys span a few times their number, else two passes of a radix
// sort, one for each half of the key's bits. The arrays are ReallocBuffers,
// so that a load in a spill area (SpillArea.h) keeps them in its file.
ReallocBuffer<std::uint32_t> orderByKeys(const std::uint32_t* keys, std::size_t count);

}  // namespace orvreplay
