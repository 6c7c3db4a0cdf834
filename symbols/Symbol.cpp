#include "symbols/Symbol.h"

#include "symbols/BaseScope.h"

namespace tableSymbol {

Symbol::Symbol(std::string name, Type type) : name(std::move(name)), type(type) {}

const BaseScope& Symbol::childScope() const {
    // Made once (thread-safe) and only ever read.
    static const BaseScope noMembers;
    return children ? *children : noMembers;
}

const std::shared_ptr<BaseScope>& Symbol::childScopeToFill() {
    if (!children) children = std::make_shared<BaseScope>();
    return children;
}

std::size_t Symbol::getChildrensCount() const { return childScope().numberOfSymbols(); }

std::vector<std::shared_ptr<Symbol>> Symbol::getChildrens() const {
    return childScope().getSymbols();
}

}  // namespace tableSymbol
