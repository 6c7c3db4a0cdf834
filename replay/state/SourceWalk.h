#pragma once
// One source's variables walked forward over that source's moments alone,
// for reading values at many ascending moments of the source (a
// logpoint's hits) without the rest of the state. A moment changes nothing
// outside its own source, so the source's scope here equals the whole
// state's at each of its moments (sourceStateAt does the same for one
// moment). A far move restores the source's scope from the checkpoint at or
// before the target instead of walking there.

#include <memory>
#include <string>

#include "replay/state/StateCheckpoint.h"
#include "replay/state/StateValues.h"

namespace orvreplay {

class SourceWalk {
  public:
    // checkpoints may be empty: the walk then starts at the first moment.
    SourceWalk(std::shared_ptr<const Timeline> timeline,
               std::shared_ptr<CheckpointStore> checkpoints, NameId source);
    SourceWalk(const SourceWalk&) = delete;
    SourceWalk& operator=(const SourceWalk&) = delete;

    // Moves forward to a moment of the source (a moment before the position,
    // or of another source, is refused with std::invalid_argument).
    void moveTo(Moment moment);
    Moment position() const { return at; }
    // The values an expression reads at the position, in its innermost frame.
    const MomentValues& values() const { return view; }
    const SymbolState& state() const { return symbols; }

  private:
    void restoreFrom(const StateCheckpoint& checkpoint);

    std::shared_ptr<const Timeline> timeline;
    std::shared_ptr<CheckpointStore> checkpoints;
    NameId source;
    std::string sourceName;
    SymbolState symbols;
    StateValues view{symbols};
    Moment at = kBeforeFirstMoment;
};

}  // namespace orvreplay
