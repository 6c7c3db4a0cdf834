#pragma once
// A canonical rendering of a positioned state: the position, every source
// scope in name order with its whole symbol tree (every scope's symbol map
// and both id indexes, every symbol's name, kind, storage class, replay id
// and value, to any depth, function locals included), which source and
// function are current, and what a watch of each given name finds. Two
// states render alike exactly when the replay could tell no difference
// between them. The tree is walked with a stack of its own, so a chain
// thousands deep costs no recursion.

#include <cstdint>
#include <string>
#include <vector>

#include "replay/state/PositionedState.h"

namespace qxfuzz {

// A 64-bit digest of the rendering, for comparing states cheaply.
std::uint64_t stateDigest(const orvreplay::PositionedState& state,
                          const std::vector<std::string>& watched);
// The rendering as text, one line per entry, for showing a difference.
std::string stateText(const orvreplay::PositionedState& state,
                      const std::vector<std::string>& watched);
// The first line where the two texts part, with its number.
std::string firstDifference(const std::string& expected, const std::string& actual);

}  // namespace qxfuzz
