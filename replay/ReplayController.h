#pragma once
// The one owner of the replay's position on the timeline and of the
// editor's breakpoints. A command is a search from the position that says
// where the replay stops and why (StopSearch.h); the event loop then moves
// the emulator there and settles the position. Position and end are the
// replay thread's; the breakpoints are shared (BreakpointRegistry).

#include <functional>
#include <memory>

#include "replay/BreakpointRegistry.h"
#include "replay/StopSearch.h"
#include "replay/Timeline.h"

namespace orvreplay {

class ReplayController {
public:
    using ShownSources = std::function<bool(NameId)>;

    // The breakpoints are set from the launch on; the timeline comes when
    // the recording is loaded, before the first command.
    ReplayController();
    void attach(std::shared_ptr<const Timeline> timeline);

    BreakpointRegistry& breakpoints() { return registry; }
    const Timeline& timeline() const { return *recording; }

    Moment position() const { return at; }
    bool ended() const { return atEnd; }

    // Where a forward command from the position stops.
    StopPlan plan(ForwardCommand command, const ShownSources& shown) const;
    // Where a pause stops a command that walked up to `reached` on its way to `limit`.
    StopPlan planPauseAt(Moment reached, Moment limit, const ShownSources& shown) const;
    // The replay stands at the plan's moment; an ended plan ends the replay.
    void settle(const StopPlan& plan);

private:
    std::shared_ptr<const Timeline> recording;
    BreakpointRegistry registry;
    Moment at = kBeforeFirstMoment;
    bool atEnd = false;
};

}  // namespace orvreplay
