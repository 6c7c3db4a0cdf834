/*
 * Moves one state along a recording, by undoing from a journal, by restoring a checkpoint or by
 * applying moments. The position, the state and the journal have to change together: the journal
 * can undo only when its last moment is the current one, so jumps clear it.
 */
#include "replay/state/PositionedState.h"

#include <algorithm>

namespace orvreplay {

PositionedState::PositionedState(std::shared_ptr<const Timeline> timeline,
                                 std::shared_ptr<CheckpointStore> checkpoints, Tuning tuning)
    : recording(std::move(timeline)),
      checkpoints(std::move(checkpoints)),
      tuning(tuning),
      state(recording) {}

bool PositionedState::forward() {
    if (at + 1 >= recording->size()) return false;
    applyNext(journals());
    return true;
}

// With a span of 100 the journal grows to 200 moments, and the 201st trims it to the latest 100.
void PositionedState::applyNext(bool record) {
    ++at;
    state.apply(at, record ? &journal : nullptr);
    if (!travels()) return;
    // Trimmed in halves, so that trimming costs little per moment.
    if (journals() && at - journal.firstMoment() + 1 > 2 * tuning.journalSpan)
        journal.forgetBefore(at - tuning.journalSpan + 1);
    checkpoints->offer(state, at);
}

void PositionedState::undoLast() {
    --at;
    state.undoLastMoment(journal, at);
}

void PositionedState::restoreNearest(Moment target, bool onlyIfCloser) {
    std::shared_ptr<const StateCheckpoint> checkpoint;
    if (travels()) checkpoint = checkpoints->atOrBefore(target);
    const Moment from = checkpoint ? checkpoint->moment : kBeforeFirstMoment;
    // A restore must gain more than restoreGain moments: at 500 with a gain of 50, a checkpoint at
    // 550 is passed over and one at 551 is used.
    if (onlyIfCloser && from <= at + tuning.restoreGain) return;
    journal.clear();
    if (checkpoint) {
        restoreState(state, *checkpoint);
    } else {
        state.reset();
    }
    at = from;
}

void PositionedState::approach(Moment target) {
    target = std::clamp(target, kBeforeFirstMoment, recording->size() - 1);
    if (target > at && travels()) restoreNearest(target, true);
}

void PositionedState::moveTo(Moment target) {
    target = std::clamp(target, kBeforeFirstMoment, recording->size() - 1);
    if (target < at) {
        const bool undoable = journals() && !journal.empty() && journal.lastMoment() == at &&
                              target >= journal.firstMoment() - 1;
        if (undoable) {
            while (at > target) undoLast();
            return;
        }
        // This lands at or before the target; the loop at the end applies the rest.
        restoreNearest(target, false);
    } else if (target > at && travels()) {
        restoreNearest(target, true);
    }
    if (!travels() && target > at) {
        // Nothing keeps or undoes what the moments change.
        state.applyAll(at + 1, target);
        at = target;
        return;
    }
    // Only the last moments before the target need to be undoable: the
    // journal keeps no more than its span anyway.
    while (at < target) {
        const bool record = journals() && target - at <= tuning.journalSpan;
        // Moments applied unrecorded would leave a gap after the older entries. Going from 0 to
        // 1000 with a span of 100, only 901 to 1000 are recorded.
        if (!record && !journal.empty()) journal.clear();
        applyNext(record);
    }
}

}  // namespace orvreplay
