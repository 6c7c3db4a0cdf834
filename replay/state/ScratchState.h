#pragma once
// A private copy of the replayed program's state for looking at many
// moments without moving the replay: it shares the immutable timeline and
// the checkpoint store (both safe to read from any thread), walks forward
// through the moments it is shown in ascending order, restoring a
// checkpoint when the next one is far, and gives expressions the values
// there exactly as a watch in the innermost frame reads them.

#include <memory>
#include <string>

#include "replay/state/PositionedState.h"
#include "replay/state/StateValues.h"

namespace orvreplay {

class ScratchState {
  public:
    // checkpoints may be empty: the state then walks from the first moment.
    ScratchState(std::shared_ptr<const Timeline> timeline,
                 std::shared_ptr<CheckpointStore> checkpoints);
    // values() views the state in place.
    ScratchState(const ScratchState&) = delete;
    ScratchState& operator=(const ScratchState&) = delete;

    void moveTo(Moment moment) { state.moveTo(moment); }
    Moment position() const { return state.position(); }

    // The values at the position, for evaluating expressions there.
    const MomentValues& values() const { return stateValues; }
    // The symbol of a recorded variable at the position, found by its
    // Variable ID where the position's rows put it: the moment's function,
    // then its source. Empty when neither holds it.
    std::shared_ptr<tableSymbol::Symbol> symbolById(int variableId) const;

  private:
    PositionedState state;
    StateValues stateValues{state.symbols()};
};

}  // namespace orvreplay
