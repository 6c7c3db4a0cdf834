/*
 * Plans where a replay command stops and keeps the position the search starts from. plan() gathers
 * the timeline, a snapshot of the breakpoints, the shown sources and the hit filter into
 * SearchInputs and picks the search for the command; continue, reverse continue and a restart
 * without entry also weigh the data breakpoints. Planning changes nothing: the position moves when
 * settle() takes a plan or attach() resets it.
 */
#include "replay/travel/ReplayController.h"

namespace orvreplay {

namespace {

// A stop at a moment, or the end when there is none.
StopPlan stopAt(std::optional<Moment> moment, StopCause cause, Moment last) {
    StopPlan plan;
    if (!moment) {
        plan.ended = true;
        plan.moment = last;
        return plan;
    }
    plan.moment = *moment;
    plan.lastReported = *moment;
    plan.cause = cause;
    return plan;
}

}  // namespace

// A timeline built from no input stands in until attach, so recording can be dereferenced from the
// start.
ReplayController::ReplayController() : recording(TimelineBuilder().finish()) {}

void ReplayController::attach(std::shared_ptr<const Timeline> timeline, bool travel) {
    recording = std::move(timeline);
    travels = travel;
    at = kBeforeFirstMoment;
    atEnd = false;
}

StopPlan ReplayController::plan(const ReplayCommand& command, const ShownSources& shown) const {
    // SearchInputs refers to the set without owning it, so this snapshot must stay alive until the
    // plan is made.
    const auto set = registry.snapshot();
    const SearchInputs in{*recording, *set, shown, hitFilter.get()};
    const Moment last = recording->size() - 1;
    using Kind = ReplayCommand::Kind;
    switch (command.kind) {
        case Kind::Continue:
            return withDataStop(in, planForwardTravel(in, ForwardCommand::Continue, at), true, at);
        case Kind::Next:
            return planForwardTravel(in, ForwardCommand::Next, at);
        case Kind::StepIn:
            return planForwardTravel(in, ForwardCommand::StepIn, at);
        case Kind::StepOut:
            return planForwardTravel(in, ForwardCommand::StepOut, at);
        case Kind::StepBack:
            return planBackward(in, command);
        case Kind::ReverseContinue:
            return withDataStop(in, planBackward(in, command), false, at);
        case Kind::Entry:
            return stopAt(firstShown(in), StopCause::Entry, last);
        case Kind::Goto:
        case Kind::RestartFrame: {
            const StopCause cause =
                command.kind == Kind::Goto ? StopCause::Goto : StopCause::Restart;
            // A target outside the timeline gives an ended plan at the last moment.
            if (!recording->contains(command.target)) return stopAt(std::nullopt, cause, last);
            return stopAt(command.target, cause, last);
        }
        case Kind::Restart:
            if (command.entry) return stopAt(firstShown(in), StopCause::Entry, last);
            // Both searches start before the first moment, not at the current position, so a hit
            // at the very first moment counts.
            return withDataStop(in,
                                planForwardTravel(in, ForwardCommand::Continue, kBeforeFirstMoment),
                                true, kBeforeFirstMoment);
    }
    return stopAt(std::nullopt, StopCause::Step, last);
}

// Today's rules; with time travel, a command that finds nothing ahead stops
// at the last moment the workspace can show.
StopPlan ReplayController::planForwardTravel(const SearchInputs& in, ForwardCommand command,
                                             Moment from) const {
    StopPlan plan = planForward(in, command, from);
    // Without time travel the ended plan stands, and so it does when no moment can be shown. With
    // it, if moments 0 to 9 are recorded and 8 is the last one shown, the end at 9 becomes a stop
    // at 8.
    if (!plan.ended || !travels) return plan;
    const auto last = lastShown(in);
    if (!last) return plan;
    return stopAt(last, StopCause::EndOfRecording, recording->size() - 1);
}

// Nothing found before: the first moment the workspace can show.
StopPlan ReplayController::planBackward(const SearchInputs& in,
                                        const ReplayCommand& command) const {
    const bool stepBack = command.kind == ReplayCommand::Kind::StepBack;
    const auto found = stepBack ? previousStepBack(in, at) : previousShownHit(in, at);
    if (found) return stopAt(found, stepBack ? StopCause::Step : StopCause::Breakpoint, at);
    return stopAt(firstShown(in), StopCause::StartOfRecording, recording->size() - 1);
}

StopPlan ReplayController::planPauseAt(Moment reached, Moment limit,
                                       const ShownSources& shown) const {
    const auto set = registry.snapshot();
    return planPause(SearchInputs{*recording, *set, shown, hitFilter.get()}, reached, limit);
}

std::shared_ptr<const ValueChanges> ReplayController::changesFor(
    const DataBreakpointList& list) const {
    // The order matters: get() blocks until the index is built, so it is reached only when a data
    // breakpoint needs it. A future that was never set is not valid, and calling get() on it would
    // be undefined.
    if (!travels || list.empty() || !valueChanges.valid()) return nullptr;
    return valueChanges.get();
}

StopPlan ReplayController::withDataStop(const SearchInputs& in, StopPlan plan, bool forward,
                                        Moment from) const {
    const auto list = registry.dataSnapshot();
    const auto changes = changesFor(*list);
    if (!changes) {
        describeHits(in, nullptr, plan);
        return plan;
    }
    const DataStops stops(DataSearchInputs{in, *changes, *list});
    const auto stop = forward ? stops.next(from) : stops.previous(from);
    // A stop at either end of the recording is only a fallback, so it counts as nothing found and
    // a data stop replaces it.
    const bool foundOther = !plan.ended && plan.cause != StopCause::EndOfRecording &&
                            plan.cause != StopCause::StartOfRecording;
    // The comparison is strict, so a tie goes to the data stop. Going forward from 10 with a
    // breakpoint at 40, a data stop at 25 or at 40 wins, and one at 50 loses; backward, the
    // greater moment is the nearer one.
    const bool otherFirst =
        foundOther && stop && (forward ? plan.moment < *stop : plan.moment > *stop);
    if (stop && !otherFirst) plan = stopAt(stop, StopCause::DataBreakpoint, recording->size() - 1);
    describeHits(in, &stops, plan);
    return plan;
}

void ReplayController::describeHits(const SearchInputs& in, const DataStops* stops,
                                    StopPlan& plan) const {
    if (!travels || plan.ended) return;
    if (plan.cause != StopCause::Breakpoint && plan.cause != StopCause::DataBreakpoint) return;
    // Line breakpoints are asked even for a data stop, since both kinds can hit the same moment.
    plan.hitIds = hitBreakpointIds(in, plan.moment);
    if (stops == nullptr) return;
    for (const int id : stops->hitIdsAt(plan.moment)) plan.hitIds.push_back(id);
    if (plan.cause == StopCause::DataBreakpoint)
        plan.dataStopDescription = stops->descriptionAt(plan.moment);
}

void ReplayController::settle(const StopPlan& plan) {
    at = plan.moment;
    atEnd = plan.ended;
}

}  // namespace orvreplay
