#pragma once
// What a stack frame asks the replay engine: the variables visible in a frame
// and the symbol a watched name denotes. The emulator implements it; keeping
// it abstract lets frames and values live below the replay engine.

#include <memory>
#include <string>
#include <vector>

#include "symbols/Type.h"

namespace tableSymbol {
class Symbol;
}

namespace orvreplay {

class SymbolProvider {
  public:
    virtual ~SymbolProvider() = default;
    // Symbols of one storage class visible in the frame of the given level,
    // in ascending replay id order.
    virtual std::vector<std::shared_ptr<tableSymbol::Symbol>> getSymbols(tableSymbol::Type type,
                                                                         int frameLevel) = 0;
    // The symbol an (upper-case) name denotes in the current function, then
    // the current source; empty when none.
    virtual std::shared_ptr<tableSymbol::Symbol> evalExpression(std::string name) = 0;
    // The symbol an (upper-case) name denotes in one frame: the locals of the
    // frame of that level, then the variables of its source; empty when none.
    virtual std::shared_ptr<tableSymbol::Symbol> evalExpressionInFrame(
        std::string name, int frameLevel, const std::string& sourceName) = 0;
};

}  // namespace orvreplay
