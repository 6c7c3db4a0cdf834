#include "replay/state/StateValues.h"

namespace orvreplay {

// As ReplayHalvornEmulator::evalExpressionInFrame for the innermost frame,
// whose function and source are the state's current ones.
std::shared_ptr<tableSymbol::Symbol> StateValues::variable(const std::string& name) const {
    std::shared_ptr<tableSymbol::Symbol> found;
    if (state.currentFunctionSymbol())
        found = state.currentFunctionSymbol()->getByNameAnyWhere(name);
    if (!found && state.currentSourceScope())
        found = state.currentSourceScope()->getByNameAnyWhere(name);
    return found;
}

}  // namespace orvreplay
