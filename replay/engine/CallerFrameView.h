#pragma once
// What a caller frame shows with time travel: the locals of its function as
// they stood at the frame's own moment (the moment of its call), so each
// activation of a recursive function shows its own values; its source's
// statics, and the privates and publics, as they stand at the current
// moment. The frame's own locals are rebuilt on first use, from the nearest
// checkpoint and the moments of the frame's source alone. A name is looked
// up in what the frame shows: its own function's locals, its source's
// variables, then the privates and publics it lists.
//
// Used on the request thread under the event loop's state lock, like every
// frame.

#include <memory>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/state/SymbolState.h"
#include "symbols/SymbolProvider.h"

namespace brisel::debug {

class CallerFrameView : public orvreplay::SymbolProvider {
  public:
    CallerFrameView(orvreplay::ReplayHalvornEmulator& emulator, orvreplay::Moment moment);

    std::vector<std::shared_ptr<tableSymbol::Symbol>> getSymbols(tableSymbol::Type type,
                                                                 int frameLevel) override;
    std::shared_ptr<tableSymbol::Symbol> evalExpression(std::string name) override;
    std::shared_ptr<tableSymbol::Symbol> evalExpressionInFrame(
        std::string name, int frameLevel, const std::string& sourceName) override;

  private:
    // The frame's function as it stood at its moment.
    std::shared_ptr<tableSymbol::FunctionSymbol> ownFunction();

    orvreplay::ReplayHalvornEmulator& emulator;
    const orvreplay::Moment moment;
    const std::string sourceName;
    std::unique_ptr<orvreplay::SymbolState> sourceState;  // built on first use
};

}  // namespace brisel::debug
