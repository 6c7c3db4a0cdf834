/*
 * Searches the timeline for the moment where a command stops, without changing any state of its
 * own. Breakpoint searches first collect the nearest run of each breakpoint's line, sort these by
 * distance and let the hit filter decide, while steps compare stack levels moment by moment.
 * planForward then steps over stops the workspace cannot show, and the backward searches pass over
 * them.
 */
#include "replay/travel/StopSearch.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/TextCase.h"

namespace orvreplay {

namespace {

// The first moment after `from` whose level is at most maxLevel.
std::optional<Moment> nextAtOrBelow(const Timeline& timeline, Moment from, int maxLevel) {
    for (Moment m = from + 1; m < timeline.size(); ++m) {
        if (timeline.stackLevel(m) <= maxLevel) return m;
    }
    return std::nullopt;
}

// A breakpoint and the moment of its line nearest to the search's start on
// the side searched: none of its hits is nearer.
struct Candidate {
    Moment nearest;
    NameId source;
    int line;
    const brisel::debug::LineBreakpoint* breakpoint;
};

template <typename Nearest>
std::vector<Candidate> candidatesOf(const SearchInputs& in, const Nearest& nearest) {
    std::vector<Candidate> candidates;
    for (const auto& [key, source] : in.breakpoints) {
        const auto name = recordedNameOf(in.timeline, key, source);
        if (!name) continue;
        // Candidates keep pointers to the breakpoints in the set, so the set must outlive them.
        for (const auto& [line, breakpoint] : source.breakpoints) {
            const auto moment = nearest(in.timeline.momentsAtLine(*name, line));
            if (moment) candidates.push_back(Candidate{*moment, *name, line, &breakpoint});
        }
    }
    return candidates;
}

// The nearest moment of a breakpoint hit at every run of its line (the
// candidates sorted nearest first): no other breakpoint's search need look
// past it.
std::optional<Moment> nearestOfEveryRunHits(const SearchInputs& in,
                                            const std::vector<Candidate>& candidates) {
    for (const Candidate& candidate : candidates) {
        // With the candidates sorted by distance, the first one that needs no check is a certain
        // hit and bounds the filter's searches.
        if (in.filter->everyRunHits(*candidate.breakpoint)) return candidate.nearest;
    }
    return std::nullopt;
}

}  // namespace

std::string sourceStem(std::string_view sourceName) {
    const std::size_t slash = sourceName.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? sourceName : sourceName.substr(slash + 1);
    // Only the last dot counts: "src/a.b.txt" gives "a.b", while ".profile" stays whole because
    // its dot is at 0.
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::optional<NameId> recordedNameOf(const Timeline& timeline, const std::string& key,
                                     const brisel::debug::QuenxSource& source) {
    const std::string name = textutil::upperCopy(source.fileName);
    // The stem is taken from the upper-case name: "order.txt" under the key "ORDER" is looked up
    // as "ORDER.TXT", but under the key "order" it is left out.
    if (sourceStem(name) != key) return std::nullopt;
    return timeline.findName(name);
}

bool hitsBreakpoint(const SearchInputs& in, Moment m) {
    const std::string_view name = in.timeline.text(in.timeline.sourceName(m));
    const auto entry = in.breakpoints.find(sourceStem(name));
    if (entry == in.breakpoints.end()) return false;
    // The key holds no extension, so the full name is compared too: a breakpoint in ORDER.TXT must
    // not hit a moment recorded in ORDER.INC.
    if (textutil::upperCopy(entry->second.fileName) != name) return false;
    const int line = in.timeline.line(m);
    const auto* breakpoint = entry->second.breakpointAt(line);
    if (breakpoint == nullptr) return false;
    return in.filter == nullptr ||
           in.filter->isHit(in.timeline.sourceName(m), line, *breakpoint, m);
}

std::optional<Moment> nextBreakpointHit(const SearchInputs& in, Moment from) {
    auto candidates = candidatesOf(in, [from](MomentSpan moments) -> std::optional<Moment> {
        // The moments must be in ascending order for the binary search. The start itself is
        // excluded, so a continue does not stop again where it stands: for 3, 7, 9 and from 7 the
        // result is 9.
        const Moment* next = std::upper_bound(moments.begin(), moments.end(), from);
        if (next == moments.end()) return std::nullopt;
        return *next;
    });
    // Nearest first: a filter then never searches past a hit already found.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.nearest < b.nearest; });
    if (in.filter == nullptr || candidates.empty())
        return candidates.empty() ? std::nullopt
                                  : std::optional<Moment>(candidates.front().nearest);
    std::optional<Moment> best = nearestOfEveryRunHits(in, candidates);
    for (const Candidate& candidate : candidates) {
        // A candidate's hits cannot lie before its nearest run, so the rest can be dropped. With
        // runs at 5 and 12 to be checked and a certain hit at 8, only the first is searched, up to
        // 8; a hit at 7 replaces 8, and 12 is never asked.
        if (best && candidate.nearest >= *best) break;
        const auto hit = in.filter->nextHit(candidate.source, candidate.line, *candidate.breakpoint,
                                            from, best.value_or(in.timeline.size()));
        if (hit && (!best || *hit < *best)) best = hit;
    }
    return best;
}

std::optional<Moment> previousBreakpointHit(const SearchInputs& in, Moment before) {
    auto candidates = candidatesOf(in, [before](MomentSpan moments) -> std::optional<Moment> {
        // The first moment not before the limit is found, then the one ahead of it is taken: for
        // 3, 7, 9 and before 7 that is 3. If the search lands on the first element, nothing lies
        // earlier, and stepping back would leave the span.
        const Moment* next = std::lower_bound(moments.begin(), moments.end(), before);
        if (next == moments.begin()) return std::nullopt;
        return *(next - 1);
    });
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.nearest > b.nearest; });
    if (in.filter == nullptr || candidates.empty())
        return candidates.empty() ? std::nullopt
                                  : std::optional<Moment>(candidates.front().nearest);
    std::optional<Moment> best = nearestOfEveryRunHits(in, candidates);
    for (const Candidate& candidate : candidates) {
        // Mirrors the forward search: sorted from the latest down, a candidate at or before the
        // best hit cannot improve on it.
        if (best && candidate.nearest <= *best) break;
        const auto hit =
            in.filter->previousHit(candidate.source, candidate.line, *candidate.breakpoint, before,
                                   best.value_or(kBeforeFirstMoment));
        if (hit && (!best || *hit > *best)) best = hit;
    }
    return best;
}

StopPlan planForward(const SearchInputs& in, ForwardCommand command, Moment from) {
    const Timeline& timeline = in.timeline;
    // There is no level before the first moment, so -1 is used: next then looks for a level of at
    // most -1, and stepOut for one of at most -2. Continue and stepIn don't use it here.
    const int fromLevel = timeline.contains(from) ? timeline.stackLevel(from) : -1;
    std::optional<Moment> next;
    switch (command) {
        case ForwardCommand::Continue:
            next = nextBreakpointHit(in, from);
            break;
        case ForwardCommand::Next:
            next = nextAtOrBelow(timeline, from, fromLevel);
            break;
        case ForwardCommand::StepIn:
            if (from + 1 < timeline.size()) next = from + 1;
            break;
        case ForwardCommand::StepOut:
            // No level lies below the lowest one a recording can hold.
            if (fromLevel > std::numeric_limits<int>::min())
                next = nextAtOrBelow(timeline, from, fromLevel - 1);
            break;
    }
    // A moment the workspace cannot show is stepped over, from its own level.
    StopPlan plan;
    // A continue that hits an unshown moment 10 at level 3 goes on to the next moment at level 3
    // or lower, say 14. If that is shown, it stops there as a step, whether or not 14 has a
    // breakpoint. The search moves strictly forward, so the loop ends.
    while (next && !in.shown(timeline.sourceName(*next))) {
        plan.lastReported = *next;
        next = nextAtOrBelow(timeline, *next, timeline.stackLevel(*next));
        command = ForwardCommand::Next;
    }
    if (!next) {
        // lastReported keeps the last unshown moment passed, or its default if the search found
        // none at all.
        plan.ended = true;
        plan.moment = timeline.size() - 1;
        return plan;
    }
    plan.moment = *next;
    plan.lastReported = *next;
    plan.cause = command == ForwardCommand::Continue ? StopCause::Breakpoint : StopCause::Step;
    return plan;
}

StopPlan planPause(const SearchInputs& in, Moment reached, Moment limit) {
    StopPlan plan;
    // The moment already reached is left out, and limit itself can still be the stop.
    for (Moment m = reached + 1; m <= limit && m < in.timeline.size(); ++m) {
        if (in.shown(in.timeline.sourceName(m))) {
            plan.moment = m;
            plan.cause = StopCause::Pause;
            return plan;
        }
    }
    plan.ended = true;
    plan.moment = in.timeline.size() - 1;
    return plan;
}

std::optional<Moment> firstShown(const SearchInputs& in) {
    for (Moment m = 0; m < in.timeline.size(); ++m) {
        if (in.shown(in.timeline.sourceName(m))) return m;
    }
    return std::nullopt;
}

std::optional<Moment> lastShown(const SearchInputs& in) {
    for (Moment m = in.timeline.size() - 1; m >= 0; --m) {
        if (in.shown(in.timeline.sourceName(m))) return m;
    }
    return std::nullopt;
}

std::optional<Moment> previousStepBack(const SearchInputs& in, Moment from) {
    const Timeline& timeline = in.timeline;
    // Without a recorded moment to start from there is no level to compare with.
    if (!timeline.contains(from)) return std::nullopt;
    const int level = timeline.stackLevel(from);
    for (Moment m = from - 1; m >= 0;) {
        if (timeline.stackLevel(m) > level) {
            // Every moment of a deeper activation lies above the level: skip
            // the whole call at once.
            m = timeline.activationStart(m) - 1;
            continue;
        }
        if (in.shown(timeline.sourceName(m))) return m;
        --m;
    }
    return std::nullopt;
}

std::optional<Moment> previousShownHit(const SearchInputs& in, Moment from) {
    // Each new search lies strictly before the unshown hit, so it cannot find the same one again.
    // Unlike the forward search, it looks only for earlier hits and never turns into a step.
    for (auto hit = previousBreakpointHit(in, from); hit; hit = previousBreakpointHit(in, *hit)) {
        if (in.shown(in.timeline.sourceName(*hit))) return hit;
    }
    return std::nullopt;
}

std::vector<int> hitBreakpointIds(const SearchInputs& in, Moment m) {
    std::vector<int> ids;
    // The order matters: the timeline is read only for a moment it contains, and a hit proves that
    // the stem is a key, so at() below cannot throw.
    if (!in.timeline.contains(m) || !hitsBreakpoint(in, m)) return ids;
    const std::string_view name = in.timeline.text(in.timeline.sourceName(m));
    const auto& source = in.breakpoints.at(sourceStem(name));
    const auto* breakpoint = source.breakpointAt(in.timeline.line(m));
    if (breakpoint != nullptr && breakpoint->id > 0) ids.push_back(breakpoint->id);
    return ids;
}

}  // namespace orvreplay
