/*
 * Turns symbols into the values shown to the user and lists their children one level at a time.
 * Both expandSymbol functions pass each child through createBySymbol, which records a child count
 * but does not descend, so deeper levels are built only when a child is expanded in turn.
 */
#include "symbols/ObjectValue.h"

#include <climits>

#include "symbols/BaseScope.h"

namespace brisel::debug {

namespace {

// Counts above the int range are cut to INT_MAX instead of wrapping to a negative number.
int childCountOf(const tableSymbol::Symbol& symbol) {
    const std::size_t count = symbol.getChildrensCount();
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

// An empty symbol gives a default value: no name, plain kind and a child count of -1, which plain
// symbols keep as well.
std::shared_ptr<ObjectValue> ObjectValue::createBySymbol(
    std::shared_ptr<tableSymbol::Symbol> symbol) {
    auto result = std::make_shared<ObjectValue>();
    if (!symbol) return result;
    result->name = symbol->getName();
    result->value = symbol->getValue();
    result->type = std::string(1, symbol->getBriselType());
    // Tested before isObject, so a symbol that is both is shown as an array. With three elements
    // its value text becomes "[3]".
    if (symbol->isArray()) {
        result->kind = kKindArray;
        result->childCount = childCountOf(*symbol);
        result->value = "[" + std::to_string(result->childCount) + "]";
    } else if (symbol->isObject()) {
        result->kind = kKindObject;
        result->childCount = childCountOf(*symbol);
        result->value = "object";
    }
    // Moved last, as the symbol is read up to here.
    result->symbol = std::move(symbol);
    return result;
}

std::vector<std::shared_ptr<ObjectValue>> ObjectValue::expandSymbol(
    std::shared_ptr<tableSymbol::Symbol> symbol) {
    std::vector<std::shared_ptr<ObjectValue>> values;
    if (!symbol) return values;
    for (auto& child : symbol->getChildrens()) values.push_back(createBySymbol(std::move(child)));
    return values;
}

std::vector<std::shared_ptr<ObjectValue>> ObjectValue::expandSymbol(
    const std::shared_ptr<tableSymbol::Symbol>& symbol, std::size_t first, std::size_t count) {
    std::vector<std::shared_ptr<ObjectValue>> values;
    if (!symbol) return values;
    // A slice running past the end comes back shorter: first 100 and count 50 over 120 entries
    // give at most 20 values.
    auto children = symbol->childScope().getSymbols(first, count);
    values.reserve(children.size());
    for (auto& child : children) values.push_back(createBySymbol(std::move(child)));
    return values;
}

// The value holds no symbol, so expanding what getSymbol returns gives an empty list.
std::shared_ptr<ObjectValue> ObjectValue::createNotFound(std::string name) {
    auto result = std::make_shared<ObjectValue>();
    result->name = std::move(name);
    result->value = "NIL";
    result->type = "U";
    return result;
}

}  // namespace brisel::debug
