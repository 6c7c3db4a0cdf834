#pragma once
// A function of a source: a symbol in the source scope and, at the same time,
// the scope that holds the function's locals.

#include <memory>
#include <string>

#include "symbols/BaseScope.h"
#include "symbols/Symbol.h"

namespace tableSymbol {

class FunctionSymbol : public BaseScope, public Symbol {
  public:
    explicit FunctionSymbol(std::string name) : BaseScope(), Symbol(std::move(name), Function) {}

    // The function symbol behind a symbol stored in a source scope; empty
    // when the symbol is a variable, not a function.
    static std::shared_ptr<FunctionSymbol> fromSymbol(const std::shared_ptr<Symbol>& symbol);
};

}  // namespace tableSymbol
