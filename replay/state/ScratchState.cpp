#include "replay/state/ScratchState.h"

#include "symbols/ObjectValue.h"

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

// As ReplayHalvornEmulator::evalExpressionInFrame for the innermost frame,
// whose function and source are the position's.
WatchedValue ScratchState::watch(const std::string& name) const {
    const SymbolState& symbols = state.symbols();
    std::shared_ptr<tableSymbol::Symbol> found;
    if (symbols.currentFunctionSymbol())
        found = symbols.currentFunctionSymbol()->getByNameAnyWhere(name);
    if (!found && symbols.currentSourceScope())
        found = symbols.currentSourceScope()->getByNameAnyWhere(name);
    if (!found) return WatchedValue{"NIL", 'U'};
    const auto shown = brisel::debug::ObjectValue::createBySymbol(std::move(found));
    return WatchedValue{shown->getValueForUI(),
                        shown->getTypeForUI().empty() ? 'U' : shown->getTypeForUI()[0]};
}

std::shared_ptr<tableSymbol::Symbol> ScratchState::symbolById(int variableId) const {
    const SymbolState& symbols = state.symbols();
    std::shared_ptr<tableSymbol::Symbol> found;
    int depth = 0;
    if (symbols.currentFunctionSymbol() &&
        symbols.currentFunctionSymbol()->findByReplayId(variableId, found, depth))
        return found;
    if (symbols.currentSourceScope() &&
        symbols.currentSourceScope()->findByReplayId(variableId, found, depth))
        return found;
    return nullptr;
}

}  // namespace orvreplay
