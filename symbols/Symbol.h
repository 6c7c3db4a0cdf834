#pragma once
// One variable (or, through FunctionSymbol, one function) of the replayed
// program as it stands at the current moment. Each symbol owns a child scope
// holding its array elements or object members.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/DeferredText.h"
#include "symbols/Type.h"

namespace tableSymbol {

class BaseScope;

class Symbol {
  public:
    Symbol(std::string name, Type type);

    std::string getName() const { return name; }
    Type getType() const { return type; }
    // The value text, read from where it was recorded when it was left there.
    std::string getValue() const { return deferred ? deferred->read() : value; }
    void setValue(std::string text) {
        value = std::move(text);
        deferred.reset();
    }
    // A value text left where it was recorded (DeferredText.h).
    void setValue(std::shared_ptr<const textutil::DeferredText> text) {
        value.clear();
        deferred = std::move(text);
    }
    const std::shared_ptr<const textutil::DeferredText>& deferredValue() const { return deferred; }

    void setReplayId(int id) { replayId = id; }
    int getReplayId() const { return replayId; }

    void setQuenxType(const std::string& text) { quenxType = quenxTypeFromText(text); }
    void setQuenxType(QuenxType kind) { quenxType = kind; }
    QuenxType getQuenxType() const { return quenxType; }
    char getBriselType() const { return quenxTypeLetter(quenxType); }
    bool isArray() const { return quenxType == Array; }
    bool isObject() const { return quenxType == Object; }

    std::size_t getChildrensCount() const;
    // Elements or members in ascending replay id order.
    std::vector<std::shared_ptr<Symbol>> getChildrens() const;
    // The scope that holds the elements or members, to read: an empty one
    // (shared, never changed) while the symbol has none.
    const BaseScope& childScope() const;
    // The same scope, to fill: made on the first call. Most symbols never
    // get a member, and a scope of their own cost a million-element array
    // as much memory again as its elements.
    const std::shared_ptr<BaseScope>& childScopeToFill();

  private:
    std::string name;
    Type type;
    std::string value;
    std::shared_ptr<const textutil::DeferredText> deferred;  // instead of value, when set
    QuenxType quenxType = Undefined;  // set by every creator right after construction
    int replayId = -1;
    std::shared_ptr<BaseScope> children;  // empty until a member is defined
};

}  // namespace tableSymbol
