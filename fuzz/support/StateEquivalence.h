#pragma once
// The engine's central promise, checked on whatever timeline a recording
// gives: the state at a moment is the same however the replay got there.
// A forward walk from the start (no journal, no checkpoint) renders the
// state at sampled moments; then positioned states that travel through the
// checkpoint store visit the same moments from later ones and in a
// scrambled order, one restoring a checkpoint at every move back (no
// journal) and one with a short journal, and must render the same. A
// difference is a finding that names the moment and the first line apart.

#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/Choices.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/Timeline.h"

namespace qxfuzz {

// A checkpoint store built over the whole timeline, its interval small (at
// most a few dozen checkpoints) and sometimes its memory budget too, so that
// it thins out.
std::shared_ptr<orvreplay::CheckpointStore> buildCheckpoints(
    const std::shared_ptr<const orvreplay::Timeline>& timeline, Choices& choices);

void requireSameStateOnEveryRoad(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                                 const std::shared_ptr<orvreplay::CheckpointStore>& checkpoints,
                                 const std::vector<std::string>& watched, Choices& choices);

}  // namespace qxfuzz
