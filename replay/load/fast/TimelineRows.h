#pragma once
// Runs of TIMELINE rows by rowid, which the loading threads share.

#include <cstdint>
#include <utility>

namespace orvreplay::fastload {

// A run of TIMELINE rows by rowid, both ends included.
struct TimelineRows {
    std::int64_t first;
    std::int64_t last;
};
// TIMELINE's rows (`all` of them) in two halves (either may be empty), so
// that two threads share the scan.
std::pair<TimelineRows, TimelineRows> halvesOfTimeline(const TimelineRows& all);

}  // namespace orvreplay::fastload
