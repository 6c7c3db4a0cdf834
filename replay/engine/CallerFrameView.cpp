/*
 * Answers symbol queries for one caller frame from two states: one rebuilt at the frame's moment,
 * which gives the locals, and the emulator's current one, which gives everything else. Listing and
 * name lookup follow the same split, so a name resolves to the value the frame lists.
 */
#include "replay/engine/CallerFrameView.h"

namespace brisel::debug {

using tableSymbol::Symbol;

CallerFrameView::CallerFrameView(orvreplay::ReplayHalvornEmulator& emulator,
                                 orvreplay::Moment moment)
    : emulator(emulator),
      moment(moment),
      sourceName(emulator.getTimelineData().text(emulator.getTimelineData().sourceName(moment))) {}

// Null when the rebuilt state has no current function. The state is built once and kept, which
// holds good because the view's moment never changes.
std::shared_ptr<tableSymbol::FunctionSymbol> CallerFrameView::ownFunction() {
    if (!sourceState) {
        sourceState = orvreplay::sourceStateAt(emulator.sharedTimeline(),
                                               emulator.getCheckpoints().get(), moment);
    }
    return sourceState->currentFunctionSymbol();
}

std::vector<std::shared_ptr<Symbol>> CallerFrameView::getSymbols(tableSymbol::Type type,
                                                                 int frameLevel) {
    if (type == tableSymbol::Local) {
        const auto function = ownFunction();
        return function ? function->getSymbols(tableSymbol::Local)
                        : std::vector<std::shared_ptr<Symbol>>();
    }
    // Taken from the frame's own source; the emulator's getSymbols would answer from the current
    // source, which may be another one.
    if (type == tableSymbol::Static) {
        const auto source = emulator.sourceScopeOf(sourceName);
        return source ? source->getSymbols(tableSymbol::Static)
                      : std::vector<std::shared_ptr<Symbol>>();
    }
    return emulator.getSymbols(type, frameLevel);
}

std::shared_ptr<Symbol> CallerFrameView::evalExpression(std::string name) {
    return evalExpressionInFrame(std::move(name), 0, sourceName);
}

// The level and source passed in are ignored, since the view already stands for one frame.
std::shared_ptr<Symbol> CallerFrameView::evalExpressionInFrame(std::string name, int,
                                                               const std::string&) {
    std::shared_ptr<Symbol> found;
    // The function is asked first, so a local hides a source variable of the same name.
    if (const auto function = ownFunction()) found = function->getByNameAnyWhere(name);
    if (found) return found;
    if (const auto source = emulator.sourceScopeOf(sourceName))
        found = source->getByNameAnyWhere(name);
    if (found) return found;
    // The privates and publics the frame lists (those of the current
    // source) are named in it too.
    for (const tableSymbol::Type type : {tableSymbol::Private, tableSymbol::Public}) {
        for (auto& symbol : emulator.getSymbols(type, 0)) {
            if (symbol && symbol->getName() == name) return symbol;
        }
    }
    return nullptr;
}

}  // namespace brisel::debug
