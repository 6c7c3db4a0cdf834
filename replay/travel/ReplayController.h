#pragma once
// replay/travel/: the one owner of time: the controller, the searches that
// find where each command stops (StopSearch, DataStopSearch, BreakpointHits),
// the logpoints' output (Logpoints) and the editor's breakpoints
// (BreakpointRegistry, QuenxSource).
//
// ReplayController owns the replay's position on the timeline and the
// editor's breakpoints. A command is a search from the position that says
// where the replay stops and why (StopSearch.h); the event loop then moves
// the emulator there and settles the position. Position and end are the
// replay thread's; the breakpoints are shared (BreakpointRegistry).

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "replay/timeline/Timeline.h"
#include "replay/timeline/ValueChanges.h"
#include "replay/travel/BreakpointRegistry.h"
#include "replay/travel/DataStopSearch.h"
#include "replay/travel/StopSearch.h"

namespace orvreplay {

struct ReplayCommand {
    enum class Kind {
        Continue,
        Next,
        StepIn,
        StepOut,
        StepBack,
        ReverseContinue,
        Entry,         // the first moment the workspace can show
        Goto,          // the moment in target
        RestartFrame,  // the moment in target: the start of a call
        Restart,       // the first run again: to the entry when entry is set,
                       // else to the first breakpoint
    };
    Kind kind = Kind::Continue;
    Moment target = kBeforeFirstMoment;
    bool entry = false;
};

class ReplayController {
  public:
    using ShownSources = std::function<bool(NameId)>;

    // The breakpoints are set from the launch on; the timeline comes when
    // the recording is loaded, before the first command.
    ReplayController();
    // travel: the time-travel rules (a command that finds nothing stops at
    // the first or last moment the workspace can show, instead of ending).
    void attach(std::shared_ptr<const Timeline> timeline, bool travel);

    BreakpointRegistry& breakpoints() { return registry; }
    // Which moments of a breakpoint's line are hits (none: every one). Set
    // by the replay thread before its first command.
    void setHitFilter(std::shared_ptr<HitFilter> filter) { hitFilter = std::move(filter); }
    // Where recorded values change, for the data breakpoints (time travel;
    // none: they never stop): built while the replay runs, and waited for by
    // the first command that meets a data breakpoint. Set by the replay
    // thread before its first command.
    using ValueChangesSource = std::shared_future<std::shared_ptr<const ValueChanges>>;
    void setValueChanges(ValueChangesSource source) { valueChanges = std::move(source); }
    const Timeline& timeline() const { return *recording; }

    Moment position() const { return at; }
    bool ended() const { return atEnd; }

    // Where the command stops from the position.
    StopPlan plan(const ReplayCommand& command, const ShownSources& shown) const;
    // Where a pause stops a command that walked up to `reached` on its way to `limit`.
    StopPlan planPauseAt(Moment reached, Moment limit, const ShownSources& shown) const;
    // The replay stands at the plan's moment; an ended plan ends the replay.
    void settle(const StopPlan& plan);
    // The replay ends where it stands (the editor terminated it).
    void end() { atEnd = true; }

  private:
    StopPlan planForwardTravel(const SearchInputs& in, ForwardCommand command, Moment from) const;
    StopPlan planBackward(const SearchInputs& in, const ReplayCommand& command) const;
    // The index, once built; empty without one, or without data breakpoints.
    std::shared_ptr<const ValueChanges> changesFor(const DataBreakpointList& list) const;
    // A continue's or reverse continue's plan, taking the nearer data
    // breakpoint stop when one comes first (or at the same moment), with
    // what its report tells.
    StopPlan withDataStop(const SearchInputs& in, StopPlan plan, bool forward, Moment from) const;
    // Time travel: the hit ids and the data stop's description of a stop
    // at a breakpoint or data breakpoint (stops: those of the data
    // breakpoints, none without them).
    void describeHits(const SearchInputs& in, const DataStops* stops, StopPlan& plan) const;

    std::shared_ptr<const Timeline> recording;
    BreakpointRegistry registry;
    std::shared_ptr<HitFilter> hitFilter;
    ValueChangesSource valueChanges;
    bool travels = false;
    Moment at = kBeforeFirstMoment;
    bool atEnd = false;
};

}  // namespace orvreplay
