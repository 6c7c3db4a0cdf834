#pragma once
// A private copy of the replayed program's state for looking at many
// moments without moving the replay: it shares the immutable timeline and
// the checkpoint store (both safe to read from any thread), walks forward
// through the moments it is shown in ascending order, restoring a
// checkpoint when the next one is far, and reads names there exactly as a
// watch in the innermost frame does.

#include <memory>
#include <string>

#include "replay/conditions/BreakpointCondition.h"
#include "replay/state/PositionedState.h"

namespace orvreplay {

class ScratchState {
  public:
    // checkpoints may be empty: the state then walks from the first moment.
    ScratchState(std::shared_ptr<const Timeline> timeline,
                 std::shared_ptr<CheckpointStore> checkpoints);

    void moveTo(Moment moment) { state.moveTo(moment); }
    Moment position() const { return state.position(); }

    // The value the name (as a watch names it, already upper-cased) has at
    // the position: the moment's function's locals, then its source's
    // variables, each with one level of members.
    WatchedValue watch(const std::string& name) const;
    // The symbol of a recorded variable at the position, found by its
    // Variable ID where the position's rows put it: the moment's function,
    // then its source. Empty when neither holds it.
    std::shared_ptr<tableSymbol::Symbol> symbolById(int variableId) const;

  private:
    PositionedState state;
};

}  // namespace orvreplay
