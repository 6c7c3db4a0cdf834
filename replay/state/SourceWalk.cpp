/*
 * Walks one source's variables forward by applying that source's moments alone, and jumps long
 * gaps by way of a checkpoint.
 */
#include "replay/state/SourceWalk.h"

#include <stdexcept>

namespace orvreplay {

SourceWalk::SourceWalk(std::shared_ptr<const Timeline> timeline,
                       std::shared_ptr<CheckpointStore> checkpoints, NameId source)
    : timeline(timeline),
      checkpoints(std::move(checkpoints)),
      source(source),
      sourceName(timeline->text(source)),
      symbols(timeline) {}

void SourceWalk::restoreFrom(const StateCheckpoint& checkpoint) {
    SymbolState::SourceScopes& scopes = symbols.mutableSourceScopes();
    // Cleared first, so that a checkpoint without this source leaves no scope instead of the older
    // one.
    scopes.clear();
    if (auto scope = restoreSourceScope(checkpoint, sourceName))
        scopes[sourceName] = std::move(scope);
    at = checkpoint.moment;
}

void SourceWalk::moveTo(Moment moment) {
    if (!timeline->contains(moment) || moment < at || timeline->sourceName(moment) != source)
        throw std::invalid_argument("a source walk moves forward to moments of its source");
    // Restoring one source's scope costs that scope; walking costs every
    // moment between, so a checkpoint well ahead is taken.
    if (checkpoints && moment - at > kCheckpointSpacing) {
        const auto checkpoint = checkpoints->atOrBefore(moment);
        // From position 100 to moment 9000, a checkpoint at 8192 is taken, as 8192 > 100 + 4096,
        // and the walk goes on at 8193. One at 4096 would save too little.
        if (checkpoint && checkpoint->moment > at + kCheckpointSpacing) restoreFrom(*checkpoint);
    }
    for (Moment m = at + 1; m <= moment; ++m) {
        if (timeline->sourceName(m) == source) symbols.apply(m, nullptr);
    }
    at = moment;
    symbols.select(moment);
}

}  // namespace orvreplay
