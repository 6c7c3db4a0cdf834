#pragma once
// The hits of breakpoints with conditions, hit conditions and log messages
// (the time-travel rules). A breakpoint hits at the moments that ran its
// line where its condition holds, counted from 1 in timeline order from the
// start of the recording and taken as its hit condition says, so that a
// hit count means the same forwards and backwards. A logpoint never stops
// the replay; a breakpoint whose condition or hit condition does not parse
// never hits.
//
// For each (source, line, condition) the moments where the condition holds
// are kept once found: a prefix of the line's moments, evaluated by a
// scratch state (never the replay's) and extended only as far as a search
// needs, so that a continue evaluates no further than the hit it stops at,
// and the k-th hit is then a look-up whichever way the replay goes. Without
// a condition the line's moments are the list.
//
// Thread-safe: the replay thread searches while the request thread prints
// logpoints.

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "replay/conditions/BreakpointCondition.h"
#include "replay/state/ScratchState.h"
#include "replay/state/SourceWalk.h"
#include "replay/travel/StopSearch.h"

namespace orvreplay {

// The first fault of a breakpoint's condition.
struct ConditionFault {
    int breakpointId = 0;  // of the breakpoint whose search found it (0: none given)
    std::string condition;
    Moment moment = kBeforeFirstMoment;
    std::string message;
};

class BreakpointHits : public HitFilter {
  public:
    // checkpoints may be empty: the scratch states then walk from the first moment.
    BreakpointHits(std::shared_ptr<const Timeline> timeline,
                   std::shared_ptr<CheckpointStore> checkpoints);

    std::optional<Moment> nextHit(NameId source, int line,
                                  const brisel::debug::LineBreakpoint& breakpoint, Moment from,
                                  Moment limit) override;
    std::optional<Moment> previousHit(NameId source, int line,
                                      const brisel::debug::LineBreakpoint& breakpoint,
                                      Moment before, Moment limit) override;
    bool isHit(NameId source, int line, const brisel::debug::LineBreakpoint& breakpoint,
               Moment m) override;
    bool everyRunHits(const brisel::debug::LineBreakpoint& breakpoint) override;
    std::optional<Moment> nextHitAmong(int listKey, MomentSpan moments,
                                       const brisel::debug::LineBreakpoint& breakpoint, Moment from,
                                       Moment limit) override;
    std::optional<Moment> previousHitAmong(int listKey, MomentSpan moments,
                                           const brisel::debug::LineBreakpoint& breakpoint,
                                           Moment before, Moment limit) override;
    bool isHitAmong(int listKey, MomentSpan moments,
                    const brisel::debug::LineBreakpoint& breakpoint, Moment m) override;

    // Every hit of the breakpoint as its condition and hit condition take
    // them, whatever its log message says, ascending.
    std::vector<Moment> hitsOf(NameId source, int line,
                               const brisel::debug::LineBreakpoint& breakpoint);

    // What is wrong with the breakpoint's condition, hit condition or log
    // message (where and what); empty when all parse.
    static std::string problemOf(const brisel::debug::LineBreakpoint& breakpoint);

    // The faults found since the last call: for each condition (at its line,
    // or among its list of moments) the first one, once, oldest first.
    std::vector<ConditionFault> takeConditionFaults();

    // A state of its own for reading values at chosen moments.
    void makeScratch(std::optional<ScratchState>& state) const {
        state.emplace(timeline, checkpoints);
    }
    // One source's state of its own, walked over that source's moments.
    std::unique_ptr<SourceWalk> makeSourceWalk(NameId source) const {
        return std::make_unique<SourceWalk>(timeline, checkpoints, source);
    }
    const Timeline& recording() const { return *timeline; }

    // Every search ends early from now on (the replay is shutting down);
    // what they find is then of no use.
    void cancel() { cancelled = true; }

  private:
    struct Rule {
        BreakpointCondition condition;
        HitCondition hit;
    };
    // The moments where a condition holds among the first `evaluated`
    // moments of its line.
    struct Holding {
        std::mutex mutex;
        std::size_t evaluated = 0;
        std::vector<Moment> moments;
        // The first moment where the condition faulted, and why.
        Moment faultAt = kBeforeFirstMoment;
        std::string fault;
        bool faultTaken = false;  // handed to takeConditionFaults' list
    };
    // (source, line, condition); a list of moments of its own has the
    // source kListSource and its key in place of the line.
    using HoldingKey = std::tuple<NameId, int, std::string>;
    static constexpr NameId kListSource = static_cast<NameId>(-1);

    // The parsed condition and hit condition; empty when either does not parse.
    std::shared_ptr<const Rule> ruleOf(const brisel::debug::LineBreakpoint& breakpoint);
    std::shared_ptr<Holding> holdingOf(const HoldingKey& key);
    std::optional<Moment> nextHitIn(const HoldingKey& key, MomentSpan moments,
                                    const brisel::debug::LineBreakpoint& breakpoint, Moment from,
                                    Moment limit);
    std::optional<Moment> previousHitIn(const HoldingKey& key, MomentSpan moments,
                                        const brisel::debug::LineBreakpoint& breakpoint,
                                        Moment before, Moment limit);
    bool isHitIn(const HoldingKey& key, MomentSpan moments,
                 const brisel::debug::LineBreakpoint& breakpoint, Moment m);
    // Evaluates the line's next moments, in order, until `enough` (asked
    // before each) says so or every one is; under the holding's mutex.
    template <typename Enough>
    void extend(Holding& holding, MomentSpan line, const BreakpointCondition& condition,
                std::optional<ScratchState>& state, const Enough& enough);
    // Hands the holding's first fault on, once (under the holding's mutex).
    void passFaultOn(Holding& holding, const brisel::debug::LineBreakpoint& breakpoint);

    const std::shared_ptr<const Timeline> timeline;
    const std::shared_ptr<CheckpointStore> checkpoints;
    std::atomic<bool> cancelled{false};

    std::mutex cacheMutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const Rule>>
        rules;                                                // under cacheMutex
    std::map<HoldingKey, std::shared_ptr<Holding>> holdings;  // under cacheMutex
    std::deque<HoldingKey> holdingOrder;  // under cacheMutex: oldest first, for the bound

    std::mutex faultMutex;
    std::vector<ConditionFault> faults;  // under faultMutex: not yet taken, oldest first
};

}  // namespace orvreplay
