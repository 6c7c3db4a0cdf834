/*
 * Sets up a private state that only walks forward, and looks up a recorded variable in it by ID.
 */
#include "replay/state/ScratchState.h"

namespace orvreplay {

namespace {

// Forward only: nothing is ever undone, so nothing is journalled.
PositionedState::Tuning forwardOnly() {
    PositionedState::Tuning tuning;
    tuning.journalSpan = 0;
    return tuning;
}

}  // namespace

ScratchState::ScratchState(std::shared_ptr<const Timeline> timeline,
                           std::shared_ptr<CheckpointStore> checkpoints)
    : state(std::move(timeline), std::move(checkpoints), forwardOnly()) {}

std::shared_ptr<tableSymbol::Symbol> ScratchState::symbolById(int variableId) const {
    const SymbolState& symbols = state.symbols();
    std::shared_ptr<tableSymbol::Symbol> found;
    int depth = 0;
    // The function is searched first, so an ID found there is returned even if the source scope
    // holds it too. Either scope may be null at a position and is then skipped.
    if (symbols.currentFunctionSymbol() &&
        symbols.currentFunctionSymbol()->findByReplayId(variableId, found, depth))
        return found;
    if (symbols.currentSourceScope() &&
        symbols.currentSourceScope()->findByReplayId(variableId, found, depth))
        return found;
    return nullptr;
}

}  // namespace orvreplay
