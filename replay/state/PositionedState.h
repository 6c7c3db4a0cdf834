#pragma once
// replay/state/: the state of the replayed program at one moment (its
// symbols, the journal that undoes moments, the checkpoints, and scratch
// states and source walks for reading other moments).
//
// The replayed program's variables positioned at one moment of the
// timeline: moved forward by applying moments, back by undoing them while
// the journal reaches, and over long distances through the nearest
// checkpoint. Whatever road it took, the state at a moment is the same.

#include <memory>

#include "replay/state/StateCheckpoint.h"
#include "replay/state/StateJournal.h"
#include "replay/state/SymbolState.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

class PositionedState {
  public:
    struct Tuning {
        // Moments the journal keeps undoable behind the position (0: none;
        // every step back then goes through a checkpoint).
        Moment journalSpan = 8192;
        // A forward move restores a checkpoint only when that skips more than
        // this many moments: restoring costs about as much as applying them.
        Moment restoreGain = 4096;
    };

    // checkpoints may be empty: a forward-only replay journals nothing and
    // restores nothing.
    PositionedState(std::shared_ptr<const Timeline> timeline,
                    std::shared_ptr<CheckpointStore> checkpoints, Tuning tuning);
    PositionedState(std::shared_ptr<const Timeline> timeline,
                    std::shared_ptr<CheckpointStore> checkpoints)
        : PositionedState(std::move(timeline), std::move(checkpoints), Tuning()) {}

    Moment position() const { return at; }
    const Timeline& timeline() const { return *recording; }
    const std::shared_ptr<const Timeline>& sharedTimeline() const { return recording; }
    SymbolState& symbols() { return state; }
    const SymbolState& symbols() const { return state; }

    // Moves to the moment (clamped to the timeline, kBeforeFirstMoment
    // included).
    void moveTo(Moment target);
    // One moment forward; false at the end of the timeline.
    bool forward();
    // Toward a later target without walking: restores the checkpoint nearest
    // at or before it when that skips enough moments; otherwise stays.
    void approach(Moment target);

  private:
    bool travels() const { return checkpoints != nullptr; }
    bool journals() const { return travels() && tuning.journalSpan > 0; }
    void applyNext(bool record);
    void undoLast();
    // Restores the checkpoint nearest at or before target (or the empty
    // state) when that is closer than the position.
    void restoreNearest(Moment target, bool onlyIfCloser);

    std::shared_ptr<const Timeline> recording;
    std::shared_ptr<CheckpointStore> checkpoints;
    Tuning tuning;
    SymbolState state;
    StateJournal journal;
    Moment at = kBeforeFirstMoment;
};

}  // namespace orvreplay
