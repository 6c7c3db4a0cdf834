#pragma once
// Two timelines of one recording compared field by field, as the text dumps
// of tests/replay/timeline/TimelineDump.h would compare them (every moment, the rows
// of every step asked for and of every moment, the cache's counts, the line
// index and the change index of every variable the rows name; names and
// values by their text), without writing the dumps: those cost more than
// most inputs' loads. The dumps are written only to tell where two
// timelines part.

#include <string>
#include <vector>

#include "replay/timeline/Timeline.h"

namespace qxfuzz {

// True when the dumps of the two timelines over the steps would be equal.
bool sameTimelines(const orvreplay::Timeline& expected, const orvreplay::Timeline& actual,
                   const std::vector<int>& steps);

}  // namespace qxfuzz
