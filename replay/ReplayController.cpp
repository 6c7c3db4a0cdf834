/*
 * Planning searches from the current position against a breakpoint snapshot taken for that call
 * and changes nothing; the position moves only when settle takes a plan or attach rewinds it.
 */
#include "replay/ReplayController.h"

namespace orvreplay {

// A timeline built from no moments lets timeline() and plan() dereference recording before attach.
ReplayController::ReplayController() : recording(TimelineBuilder().finish()) {}

void ReplayController::attach(std::shared_ptr<const Timeline> timeline) {
    recording = std::move(timeline);
    at = kBeforeFirstMoment;
    atEnd = false;
}

StopPlan ReplayController::plan(ForwardCommand command, const ShownSources& shown) const {
    const auto set = registry.snapshot();
    return planForward(SearchInputs{*recording, *set, shown}, command, at);
}

StopPlan ReplayController::planPauseAt(Moment reached, Moment limit, const ShownSources& shown) const {
    const auto set = registry.snapshot();
    return planPause(SearchInputs{*recording, *set, shown}, reached, limit);
}

void ReplayController::settle(const StopPlan& plan) {
    at = plan.moment;
    atEnd = plan.ended;
}

}  // namespace orvreplay
