#include "symbols/FunctionSymbol.h"

namespace tableSymbol {

std::shared_ptr<FunctionSymbol> FunctionSymbol::fromSymbol(const std::shared_ptr<Symbol>& symbol) {
    // Only FunctionSymbol gives a symbol the class Function, so the class
    // tells whether the downcast is sound; a variable defined under a
    // function's name must not be taken for one.
    if (!symbol || symbol->getType() != Function) return {};
    return std::static_pointer_cast<FunctionSymbol>(symbol);
}

}  // namespace tableSymbol
