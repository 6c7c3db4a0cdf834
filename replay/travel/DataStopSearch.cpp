/*
 * Turns the changes of each watched variable into an ascending list of stops, then answers
 * searches and reports from those lists. The constructor fills them, and the other methods pair
 * list i with breakpoint i. Where the search has a filter, it decides which stops are hits and is
 * given the whole list, so that counting starts at the first stop; without one, every stop is a
 * hit.
 */
#include "replay/travel/DataStopSearch.h"

#include <algorithm>

namespace orvreplay {

std::vector<Moment> dataStopsOf(const SearchInputs& in, const ValueChanges& changes,
                                int variableId) {
    std::vector<Moment> stops;
    // The changes must come in ascending order. With changes at 3, 5 and 9 and moments 3 to 6 not
    // shown, 3 moves on to 7, 5 is skipped because 7 already covers it, and 9 stays if it is
    // shown: the stops are 7 and 9.
    for (const Moment change : changes.changesOf(variableId)) {
        // A stop found for an earlier change at or after this one is this
        // one's too: no moment the workspace shows lies between them.
        if (!stops.empty() && stops.back() >= change) continue;
        Moment m = change;
        while (m < in.timeline.size() && !in.shown(in.timeline.sourceName(m))) ++m;
        // Nothing after this change is shown: no later change has a stop.
        if (m == in.timeline.size()) break;
        stops.push_back(m);
    }
    return stops;
}

DataStops::DataStops(const DataSearchInputs& data) : data(data) {
    stops.reserve(data.breakpoints.size());
    // A variable without stops still adds an empty list, which keeps the indexes in step with the
    // breakpoints.
    for (const DataBreakpoint& breakpoint : data.breakpoints)
        stops.push_back(dataStopsOf(data.in, data.changes, breakpoint.variableId));
}

// Whether the i-th breakpoint hits at `m`, one of its stops.
bool DataStops::hitsAt(std::size_t index, Moment m) const {
    const std::vector<Moment>& own = stops[index];
    if (!std::binary_search(own.begin(), own.end(), m)) return false;
    if (data.in.filter == nullptr) return true;
    const DataBreakpoint& breakpoint = data.breakpoints[index];
    return data.in.filter->isHitAmong(breakpoint.variableId, MomentSpan(own.data(), own.size()),
                                      breakpoint.rule, m);
}

std::optional<Moment> DataStops::next(Moment from) const {
    std::optional<Moment> best;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const DataBreakpoint& breakpoint = data.breakpoints[i];
        const std::vector<Moment>& own = stops[i];
        std::optional<Moment> hit;
        if (data.in.filter != nullptr) {
            // The best hit so far serves as the limit, since a later one could not win; the first
            // breakpoint searches up to the end of the timeline.
            hit = data.in.filter->nextHitAmong(breakpoint.variableId,
                                               MomentSpan(own.data(), own.size()), breakpoint.rule,
                                               from, best.value_or(data.in.timeline.size()));
        } else {
            // Strictly after `from`, so that continuing from a stop leaves it: with stops 4 and 9,
            // from 4 gives 9.
            const auto next = std::upper_bound(own.begin(), own.end(), from);
            if (next != own.end()) hit = *next;
        }
        if (hit && (!best || *hit < *best)) best = hit;
    }
    return best;
}

std::optional<Moment> DataStops::previous(Moment before) const {
    std::optional<Moment> best;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const DataBreakpoint& breakpoint = data.breakpoints[i];
        const std::vector<Moment>& own = stops[i];
        std::optional<Moment> hit;
        if (data.in.filter != nullptr) {
            hit = data.in.filter->previousHitAmong(
                breakpoint.variableId, MomentSpan(own.data(), own.size()), breakpoint.rule, before,
                best.value_or(kBeforeFirstMoment));
        } else {
            // Finds the first stop at or after `before`, so its predecessor is the answer: with
            // stops 4 and 9, before 9 gives 4. At the beginning of the list there is none.
            const auto next = std::lower_bound(own.begin(), own.end(), before);
            if (next != own.begin()) hit = *(next - 1);
        }
        if (hit && (!best || *hit > *best)) best = hit;
    }
    return best;
}

std::vector<int> DataStops::hitIdsAt(Moment m) const {
    std::vector<int> ids;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const int id = data.breakpoints[i].rule.id;
        // A breakpoint without a positive id can still stop the replay but is not reported here.
        // Testing the id first also spares the filter a query.
        if (id > 0 && hitsAt(i, m)) ids.push_back(id);
    }
    return ids;
}

std::string DataStops::descriptionAt(Moment m) const {
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (!hitsAt(i, m)) continue;
        const DataBreakpoint& breakpoint = data.breakpoints[i];
        const std::vector<Moment>& own = stops[i];
        // The changes that stop here lie after the stop before.
        const auto at = std::lower_bound(own.begin(), own.end(), m);
        const Moment after = at == own.begin() ? kBeforeFirstMoment : *(at - 1);
        const auto changes = data.changes.changesOf(breakpoint.variableId);
        // The last change at or before the stop is the one described. With changes 3, 5 and 9 and
        // stops 7 and 9, the stop at 7 takes the change at 5. If that change belongs to an earlier
        // stop, or has no detail, the next breakpoint is tried.
        auto last = std::upper_bound(changes.begin(), changes.end(), m);
        if (last == changes.begin() || *(last - 1) <= after) continue;
        const auto detail = data.changes.detailAt(breakpoint.variableId, *(last - 1));
        if (!detail) continue;
        return breakpoint.name + detail->path + ": " + detail->before + " \u2192 " + detail->after;
    }
    return std::string();
}

}  // namespace orvreplay
