#include "replay/travel/DataStopSearch.h"

#include <algorithm>

namespace orvreplay {

namespace {

// Whether the breakpoint hits at the stop `m` (one of `stops`).
bool hitsAt(const DataSearchInputs& data, const DataBreakpoint& breakpoint,
            const std::vector<Moment>& stops, Moment m) {
    if (!std::binary_search(stops.begin(), stops.end(), m)) return false;
    if (data.in.filter == nullptr) return true;
    return data.in.filter->isHitAmong(breakpoint.variableId, MomentSpan(stops.data(), stops.size()),
                                      breakpoint.rule, m);
}

}  // namespace

std::vector<Moment> dataStopsOf(const SearchInputs& in, const ValueChanges& changes,
                                int variableId) {
    std::vector<Moment> stops;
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

std::optional<Moment> nextDataStop(const DataSearchInputs& data, Moment from) {
    std::optional<Moment> best;
    for (const DataBreakpoint& breakpoint : data.breakpoints) {
        const auto stops = dataStopsOf(data.in, data.changes, breakpoint.variableId);
        std::optional<Moment> hit;
        if (data.in.filter != nullptr) {
            hit = data.in.filter->nextHitAmong(
                breakpoint.variableId, MomentSpan(stops.data(), stops.size()), breakpoint.rule,
                from, best.value_or(data.in.timeline.size()));
        } else {
            const auto next = std::upper_bound(stops.begin(), stops.end(), from);
            if (next != stops.end()) hit = *next;
        }
        if (hit && (!best || *hit < *best)) best = hit;
    }
    return best;
}

std::optional<Moment> previousDataStop(const DataSearchInputs& data, Moment before) {
    std::optional<Moment> best;
    for (const DataBreakpoint& breakpoint : data.breakpoints) {
        const auto stops = dataStopsOf(data.in, data.changes, breakpoint.variableId);
        std::optional<Moment> hit;
        if (data.in.filter != nullptr) {
            hit = data.in.filter->previousHitAmong(
                breakpoint.variableId, MomentSpan(stops.data(), stops.size()), breakpoint.rule,
                before, best.value_or(kBeforeFirstMoment));
        } else {
            const auto next = std::lower_bound(stops.begin(), stops.end(), before);
            if (next != stops.begin()) hit = *(next - 1);
        }
        if (hit && (!best || *hit > *best)) best = hit;
    }
    return best;
}

std::vector<int> dataHitIds(const DataSearchInputs& data, Moment m) {
    std::vector<int> ids;
    for (const DataBreakpoint& breakpoint : data.breakpoints) {
        const auto stops = dataStopsOf(data.in, data.changes, breakpoint.variableId);
        if (breakpoint.rule.id > 0 && hitsAt(data, breakpoint, stops, m))
            ids.push_back(breakpoint.rule.id);
    }
    return ids;
}

std::string dataStopDescription(const DataSearchInputs& data, Moment m) {
    for (const DataBreakpoint& breakpoint : data.breakpoints) {
        const auto stops = dataStopsOf(data.in, data.changes, breakpoint.variableId);
        if (!hitsAt(data, breakpoint, stops, m)) continue;
        // The changes that stop here lie after the stop before.
        const auto at = std::lower_bound(stops.begin(), stops.end(), m);
        const Moment after = at == stops.begin() ? kBeforeFirstMoment : *(at - 1);
        const auto changes = data.changes.changesOf(breakpoint.variableId);
        auto last = std::upper_bound(changes.begin(), changes.end(), m);
        if (last == changes.begin() || *(last - 1) <= after) continue;
        const auto detail = data.changes.detailAt(breakpoint.variableId, *(last - 1));
        if (!detail) continue;
        return breakpoint.name + detail->path + ": " + detail->before + " \u2192 " + detail->after;
    }
    return std::string();
}

}  // namespace orvreplay
