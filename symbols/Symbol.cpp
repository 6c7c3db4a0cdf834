/*
 * Gives each new symbol a child scope of its own and forwards the child queries to it, here
 * because the header only forward-declares BaseScope.
 */
#include "symbols/Symbol.h"

#include "symbols/BaseScope.h"

namespace tableSymbol {

Symbol::Symbol(std::string name, Type type)
    : name(std::move(name)), type(type), children(std::make_shared<BaseScope>()) {}

std::size_t Symbol::getChildrensCount() const { return children->numberOfSymbols(); }

std::vector<std::shared_ptr<Symbol>> Symbol::getChildrens() const { return children->getSymbols(); }

}  // namespace tableSymbol
