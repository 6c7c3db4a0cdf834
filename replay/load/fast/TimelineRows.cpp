/*
 * Cuts an inclusive run of rowids at its middle into two that neither overlap nor leave a gap.
 */
#include "replay/load/fast/TimelineRows.h"

namespace orvreplay::fastload {

std::pair<TimelineRows, TimelineRows> halvesOfTimeline(const TimelineRows& all) {
    if (all.first > all.last) return {all, all};  // no rows
    const std::int64_t first = all.first;
    const std::int64_t last = all.last;
    // Halved without overflow whatever the rowids.
    const std::int64_t middle = first / 2 + last / 2 + (first % 2 + last % 2) / 2;
    // Reached by one row (5 to 5) and by -1 to 0, since division rounds toward zero; it also keeps
    // middle + 1 from overflowing.
    if (middle == last) return {TimelineRows{first, last}, TimelineRows{1, 0}};
    return {TimelineRows{first, middle}, TimelineRows{middle + 1, last}};
}

}  // namespace orvreplay::fastload
