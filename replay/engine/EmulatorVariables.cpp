// The symbol queries of the replay engine: the variables visible in a frame
// and the symbol a watched name denotes, in the state at the position.

#include "replay/engine/ReplayHalvornEmulator.h"

namespace orvreplay {

using tableSymbol::BaseScope;
using tableSymbol::FunctionSymbol;
using tableSymbol::Symbol;

void ReplayHalvornEmulator::selectSourceAndFunction(const std::string& sourceName,
                                                    const std::string& functionName) {
    position->symbols().selectSourceAndFunction(sourceName, functionName, nullptr);
}

void ReplayHalvornEmulator::fillStackVariables(int timelineId) {
    position->symbols().applyChanges(timelineId, nullptr);
}

std::vector<std::shared_ptr<Symbol>> ReplayHalvornEmulator::getSymbols(tableSymbol::Type type,
                                                                       int frameLevel) {
    const SymbolState& symbols = position->symbols();
    if (type != tableSymbol::Local) {
        // Source-level variables always come from the current source.
        return symbols.currentSourceScope() ? symbols.currentSourceScope()->getSymbols(type)
                                            : std::vector<std::shared_ptr<Symbol>>();
    }
    std::shared_ptr<FunctionSymbol> function = symbols.currentFunctionSymbol();
    if (frameLevel != currentStackLevel()) function = functionOfFrameLevel(frameLevel);
    return function ? function->getSymbols(tableSymbol::Local)
                    : std::vector<std::shared_ptr<Symbol>>();
}

// Every activation of a function shares its one function symbol, so a
// caller frame shows the locals its function holds now.
std::shared_ptr<FunctionSymbol> ReplayHalvornEmulator::functionOfFrameLevel(int frameLevel) const {
    for (Moment m = position->position(); timeline->contains(m); m = timeline->caller(m)) {
        if (timeline->stackLevel(m) == frameLevel) return position->symbols().functionOf(m);
    }
    return position->symbols().currentFunctionSymbol();  // no frame at that level
}

std::shared_ptr<Symbol> ReplayHalvornEmulator::evalExpression(std::string name) {
    const SymbolState& symbols = position->symbols();
    std::shared_ptr<Symbol> found;
    if (symbols.currentFunctionSymbol())
        found = symbols.currentFunctionSymbol()->getByNameAnyWhere(name);
    if (!found && symbols.currentSourceScope())
        found = symbols.currentSourceScope()->getByNameAnyWhere(name);
    return found;
}

std::shared_ptr<BaseScope> ReplayHalvornEmulator::sourceScopeOf(
    const std::string& sourceName) const {
    const auto& scopes = position->symbols().sourceScopes();
    const auto found = scopes.find(sourceName);
    return found == scopes.end() ? nullptr : found->second;
}

std::shared_ptr<Symbol> ReplayHalvornEmulator::evalExpressionInFrame(
    std::string name, int frameLevel, const std::string& sourceName) {
    std::shared_ptr<Symbol> found;
    if (const auto function = functionOfFrameLevel(frameLevel))
        found = function->getByNameAnyWhere(name);
    if (found) return found;
    if (const auto source = sourceScopeOf(sourceName)) found = source->getByNameAnyWhere(name);
    return found;
}

}  // namespace orvreplay
