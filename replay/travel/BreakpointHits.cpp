/*
 * Decides which recorded moments count as hits of a line breakpoint, searching forward, backward,
 * at one moment or over the whole recording. A query first turns the breakpoint's texts into a
 * cached rule. Without a condition, hits are counted directly on the ascending list of moments;
 * with one, the condition is evaluated moment by moment on a scratch state, and the moments where
 * it holds are kept, so that later searches resume where earlier ones stopped. The two caches
 * share one mutex, each kept list has its own, held during evaluation, and condition faults gather
 * under a third until taken.
 */
#include "replay/travel/BreakpointHits.h"

#include <algorithm>
#include <utility>

#include "replay/conditions/LogMessage.h"

namespace orvreplay {

using brisel::debug::LineBreakpoint;

namespace {

// Kept lists of moments where a condition holds, and parsed rules: enough
// for every breakpoint a person sets, bounded against a client that sends
// new conditions without end.
constexpr std::size_t kHoldingsKept = 64;
// Reaching this count empties the whole rule map, whereas the kept lists drop only their oldest
// entry.
constexpr std::size_t kRulesKept = 256;
// Faults kept until the session takes them.
constexpr std::size_t kFaultsKept = 64;

// The list must ascend. For 3, 7, 9 and m = 7 this gives 2 and countBefore gives 1; when m is in
// the list, the result is also its hit count, starting from 1.
template <typename Sorted>
std::size_t countUpTo(const Sorted& moments, Moment m) {
    return static_cast<std::size_t>(std::upper_bound(moments.begin(), moments.end(), m) -
                                    moments.begin());
}

template <typename Sorted>
std::size_t countBefore(const Sorted& moments, Moment m) {
    return static_cast<std::size_t>(std::lower_bound(moments.begin(), moments.end(), m) -
                                    moments.begin());
}

// Among the moments where the condition holds (complete up to `from`), the
// first hit after `from`, before `limit`.
template <typename Sorted>
std::optional<Moment> hitAfter(const Sorted& holding, const HitCondition& hit, Moment from,
                               Moment limit) {
    // Hit counts run from the start of the recording, not from `from`. With moments 10, 20, 30, 40
    // and `from` 20, two are behind, so the rule is asked from count 3; if it answers 4, index 3
    // gives 40.
    const std::size_t wanted = hit.firstFrom(countUpTo(holding, from) + 1);
    // Zero means that no further count qualifies; it must be ruled out before the unsigned `wanted
    // - 1` below, which would wrap.
    if (wanted == 0 || wanted > holding.size()) return std::nullopt;
    const Moment found = holding[wanted - 1];
    if (found >= limit) return std::nullopt;
    return found;
}

// The last hit before `before`, after `limit` (complete up to `before`).
template <typename Sorted>
std::optional<Moment> hitBefore(const Sorted& holding, const HitCondition& hit, Moment before,
                                Moment limit) {
    // The answer is used as an index without an upper check, so lastUpTo must not return more than
    // the count it is given.
    const std::size_t wanted = hit.lastUpTo(countBefore(holding, before));
    if (wanted == 0) return std::nullopt;
    const Moment found = holding[wanted - 1];
    if (found <= limit) return std::nullopt;
    return found;
}

}  // namespace

BreakpointHits::BreakpointHits(std::shared_ptr<const Timeline> timeline,
                               std::shared_ptr<CheckpointStore> checkpoints)
    : timeline(std::move(timeline)), checkpoints(std::move(checkpoints)) {}

// Parses afresh instead of asking ruleOf, which keeps only a null for an invalid rule and so has
// no message to give. The first problem found is returned, the condition's before the hit
// condition's.
std::string BreakpointHits::problemOf(const LineBreakpoint& breakpoint) {
    const auto condition = BreakpointCondition::parse(breakpoint.condition);
    if (!condition.valid()) return condition.error();
    const auto hit = HitCondition::parse(breakpoint.hitCondition);
    if (!hit.valid()) return hit.error();
    return LogMessage::parse(breakpoint.logMessage).error();
}

// Returns null when either text is invalid, and caches that null too, so a bad text is not parsed
// on each search. The log message is not part of the key, so callers check it themselves.
std::shared_ptr<const BreakpointHits::Rule> BreakpointHits::ruleOf(
    const LineBreakpoint& breakpoint) {
    const auto key = std::make_pair(breakpoint.condition, breakpoint.hitCondition);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        const auto found = rules.find(key);
        if (found != rules.end()) return found->second;
    }
    // Parsed outside the lock. Two threads may both parse the same texts; emplace then keeps the
    // first rule, and each caller goes on with its own equal one.
    auto rule = std::make_shared<Rule>();
    rule->condition = BreakpointCondition::parse(breakpoint.condition);
    rule->hit = HitCondition::parse(breakpoint.hitCondition);
    std::shared_ptr<const Rule> kept;
    if (rule->condition.valid() && rule->hit.valid()) kept = std::move(rule);
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (rules.size() >= kRulesKept) rules.clear();
    rules.emplace(key, kept);
    return kept;
}

// Look-up and insertion happen under one lock, so that concurrent searches with the same key share
// one list and take turns on its mutex.
std::shared_ptr<BreakpointHits::Holding> BreakpointHits::holdingOf(const HoldingKey& key) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    const auto found = holdings.find(key);
    if (found != holdings.end()) return found->second;
    auto holding = std::make_shared<Holding>();
    holdings.emplace(key, holding);
    holdingOrder.push_back(key);
    // A search still using a dropped list keeps it until it ends.
    while (holdingOrder.size() > kHoldingsKept) {
        // The oldest inserted key goes first; a look-up does not move a key back in the order.
        holdings.erase(holdingOrder.front());
        holdingOrder.pop_front();
    }
    return holding;
}

// The caller must hold the list's mutex. `moments` covers exactly the first `evaluated` entries of
// `line`, and both advance together, so a cancelled pass leaves a list that the next search can
// continue. `enough` runs only after the bounds check, which lets the callers' lambdas index the
// moment at `evaluated`.
template <typename Enough>
void BreakpointHits::extend(Holding& holding, MomentSpan line, const BreakpointCondition& condition,
                            std::optional<ScratchState>& state, const Enough& enough) {
    std::string fault;
    while (holding.evaluated < line.size() && !cancelled && !enough()) {
        const Moment m = line[holding.evaluated];
        // Built at the first moment that needs evaluating, so a search answered from the kept list
        // never pays for a state.
        if (!state) state.emplace(timeline, checkpoints);
        state->moveTo(m);
        if (condition.holds(state->values(), &fault)) {
            holding.moments.push_back(m);
        } else if (!fault.empty() && holding.fault.empty()) {
            // A moment whose condition faults counts as not holding, and only the first fault of
            // the list is remembered.
            holding.faultAt = m;
            holding.fault = std::move(fault);
        }
        // Without this, one moment's fault text could be blamed on a later moment where the
        // condition is merely false.
        fault.clear();
        ++holding.evaluated;
    }
}

// Reports a list's fault at most once. Breakpoints with the same place and condition share the
// list, so the fault carries the id of the one whose search gets here first.
void BreakpointHits::passFaultOn(Holding& holding, const LineBreakpoint& breakpoint) {
    if (holding.fault.empty() || holding.faultTaken) return;
    holding.faultTaken = true;
    std::lock_guard<std::mutex> lock(faultMutex);
    if (faults.size() >= kFaultsKept) return;
    faults.push_back(
        ConditionFault{breakpoint.id, breakpoint.condition, holding.faultAt, holding.fault});
}

std::vector<ConditionFault> BreakpointHits::takeConditionFaults() {
    std::lock_guard<std::mutex> lock(faultMutex);
    return std::exchange(faults, {});
}

std::optional<Moment> BreakpointHits::nextHit(NameId source, int line,
                                              const LineBreakpoint& breakpoint, Moment from,
                                              Moment limit) {
    return nextHitIn(HoldingKey(source, line, breakpoint.condition),
                     timeline->momentsAtLine(source, line), breakpoint, from, limit);
}

// A given `listKey` must always come with the same moments, because the kept list remembers its
// progress as an index into them.
std::optional<Moment> BreakpointHits::nextHitAmong(int listKey, MomentSpan moments,
                                                   const LineBreakpoint& breakpoint, Moment from,
                                                   Moment limit) {
    return nextHitIn(HoldingKey(kListSource, listKey, breakpoint.condition), moments, breakpoint,
                     from, limit);
}

std::optional<Moment> BreakpointHits::nextHitIn(const HoldingKey& key, MomentSpan moments,
                                                const LineBreakpoint& breakpoint, Moment from,
                                                Moment limit) {
    const auto rule = ruleOf(breakpoint);
    if (!rule || !breakpoint.logMessage.empty()) return std::nullopt;
    // The moments are already complete here, so neither a kept list nor its lock is needed.
    if (rule->condition.empty()) return hitAfter(moments, rule->hit, from, limit);
    const auto holding = holdingOf(key);
    std::lock_guard<std::mutex> lock(holding->mutex);
    std::optional<ScratchState> state;
    // The count of a hit after `from` needs every moment up to `from`.
    extend(*holding, moments, rule->condition, state,
           [&] { return moments[holding->evaluated] > from; });
    const std::size_t wanted = rule->hit.firstFrom(countUpTo(holding->moments, from) + 1);
    // No later count can qualify, so the rest of the recording is not evaluated.
    if (wanted == 0) {
        passFaultOn(*holding, breakpoint);
        return std::nullopt;
    }
    // Goes on only until the wanted hit is known or the next moment reaches `limit`, which is
    // exclusive. In the latter case the list may be shorter than `wanted`, and hitAfter returns
    // nothing.
    extend(*holding, moments, rule->condition, state, [&] {
        return holding->moments.size() >= wanted || moments[holding->evaluated] >= limit;
    });
    passFaultOn(*holding, breakpoint);
    return hitAfter(holding->moments, rule->hit, from, limit);
}

std::optional<Moment> BreakpointHits::previousHit(NameId source, int line,
                                                  const LineBreakpoint& breakpoint, Moment before,
                                                  Moment limit) {
    return previousHitIn(HoldingKey(source, line, breakpoint.condition),
                         timeline->momentsAtLine(source, line), breakpoint, before, limit);
}

std::optional<Moment> BreakpointHits::previousHitAmong(int listKey, MomentSpan moments,
                                                       const LineBreakpoint& breakpoint,
                                                       Moment before, Moment limit) {
    return previousHitIn(HoldingKey(kListSource, listKey, breakpoint.condition), moments,
                         breakpoint, before, limit);
}

std::optional<Moment> BreakpointHits::previousHitIn(const HoldingKey& key, MomentSpan moments,
                                                    const LineBreakpoint& breakpoint, Moment before,
                                                    Moment limit) {
    const auto rule = ruleOf(breakpoint);
    if (!rule || !breakpoint.logMessage.empty()) return std::nullopt;
    if (rule->condition.empty()) return hitBefore(moments, rule->hit, before, limit);
    const auto holding = holdingOf(key);
    std::lock_guard<std::mutex> lock(holding->mutex);
    std::optional<ScratchState> state;
    // One pass is enough, as the rule only looks back from `before`. `limit` cannot shorten it,
    // because the count needs the earlier moments too.
    extend(*holding, moments, rule->condition, state,
           [&] { return moments[holding->evaluated] >= before; });
    passFaultOn(*holding, breakpoint);
    return hitBefore(holding->moments, rule->hit, before, limit);
}

bool BreakpointHits::isHit(NameId source, int line, const LineBreakpoint& breakpoint, Moment m) {
    return isHitIn(HoldingKey(source, line, breakpoint.condition),
                   timeline->momentsAtLine(source, line), breakpoint, m);
}

bool BreakpointHits::isHitAmong(int listKey, MomentSpan moments, const LineBreakpoint& breakpoint,
                                Moment m) {
    return isHitIn(HoldingKey(kListSource, listKey, breakpoint.condition), moments, breakpoint, m);
}

bool BreakpointHits::isHitIn(const HoldingKey& key, MomentSpan moments,
                             const LineBreakpoint& breakpoint, Moment m) {
    const auto rule = ruleOf(breakpoint);
    if (!rule || !breakpoint.logMessage.empty()) return false;
    if (rule->condition.empty()) {
        // With moments 5, 9, 12 and m = 9 the count is 2 and entry 1 is 9, so the rule judges
        // count 2. For m = 10 the count is also 2, but entry 1 is not 10, so there is no hit.
        const std::size_t count = countUpTo(moments, m);
        return count > 0 && moments[count - 1] == m && rule->hit.accepts(count);
    }
    const auto holding = holdingOf(key);
    std::lock_guard<std::mutex> lock(holding->mutex);
    std::optional<ScratchState> state;
    extend(*holding, moments, rule->condition, state,
           [&] { return moments[holding->evaluated] > m; });
    passFaultOn(*holding, breakpoint);
    // Here the count covers only moments where the condition held, not each run of the line.
    const std::size_t count = countUpTo(holding->moments, m);
    return count > 0 && holding->moments[count - 1] == m && rule->hit.accepts(count);
}

// True when nothing filters the line's moments; an invalid rule gives false.
bool BreakpointHits::everyRunHits(const LineBreakpoint& breakpoint) {
    const auto rule = ruleOf(breakpoint);
    return rule && rule->condition.empty() && rule->hit.empty() && breakpoint.logMessage.empty();
}

std::vector<Moment> BreakpointHits::hitsOf(NameId source, int line,
                                           const LineBreakpoint& breakpoint) {
    std::vector<Moment> hits;
    const auto rule = ruleOf(breakpoint);
    // Unlike the searches above, this does not turn away a breakpoint with a log message.
    if (!rule) return hits;
    const MomentSpan moments = timeline->momentsAtLine(source, line);
    const auto takeHits = [&](const auto& holding) {
        // Jumps from one accepted count to the next. For a rule accepting even counts over five
        // moments, k is 2, then 4, then 6, which ends the loop. It ends only if firstFrom never
        // answers below its argument, other than 0.
        for (std::size_t k = rule->hit.firstFrom(1); k != 0 && k <= holding.size();
             k = rule->hit.firstFrom(k + 1))
            hits.push_back(holding[k - 1]);
    };
    if (rule->condition.empty()) {
        takeHits(moments);
        return hits;
    }
    const auto holding = holdingOf(HoldingKey(source, line, breakpoint.condition));
    std::lock_guard<std::mutex> lock(holding->mutex);
    std::optional<ScratchState> state;
    // Never enough, so the whole list is evaluated unless cancelled; later searches with this key
    // then reuse it.
    extend(*holding, moments, rule->condition, state, [] { return false; });
    passFaultOn(*holding, breakpoint);
    takeHits(holding->moments);
    return hits;
}

}  // namespace orvreplay
