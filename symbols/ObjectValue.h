#pragma once
// One displayable value: a snapshot of a symbol's name, value text and kind
// letter, keeping the symbol so its elements or members can be listed when
// the editor expands the value.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "symbols/Symbol.h"

namespace brisel::debug {

class ObjectValue {
  public:
    // Bits of `kind`; a value with both bits counts as an array.
    static constexpr int kKindPlain = 0;
    static constexpr int kKindObject = 1;
    static constexpr int kKindArray = 2;

    ObjectValue() = default;

    static std::shared_ptr<ObjectValue> createBySymbol(std::shared_ptr<tableSymbol::Symbol> symbol);
    // The values of the symbol's elements or members, in ascending replay id order.
    static std::vector<std::shared_ptr<ObjectValue>> expandSymbol(
        std::shared_ptr<tableSymbol::Symbol> symbol);
    // The values of a slice of them: those at positions first to
    // first + count - 1 of that order (BaseScope::getSymbols(first, count)).
    static std::vector<std::shared_ptr<ObjectValue>> expandSymbol(
        const std::shared_ptr<tableSymbol::Symbol>& symbol, std::size_t first, std::size_t count);
    // "NIL" of kind "U", for an expression that names no visible variable.
    static std::shared_ptr<ObjectValue> createNotFound(std::string name);

    std::string getValueForUI() const { return value; }
    std::string getTypeForUI() const { return type; }

    const std::shared_ptr<tableSymbol::Symbol>& getSymbol() const { return symbol; }
    const std::string& getName() const { return name; }
    int getChildCount() const { return childCount; }
    int getKind() const { return kind; }
    bool isArray() const { return (kind & kKindArray) != 0; }
    bool isObject() const { return !isArray() && (kind & kKindObject) != 0; }
    int getVariablesReference() const { return variablesReference; }
    // Set once, when an evaluate request registers the value for expansion.
    void setVariablesReference(int reference) { variablesReference = reference; }

  private:
    std::shared_ptr<tableSymbol::Symbol> symbol;
    std::string name;
    std::string value;
    std::string type;
    int childCount = -1;
    int variablesReference = -1;
    int kind = kKindPlain;
};

}  // namespace brisel::debug
