// The expressions that name what a stop lists: the path of a child, and an
// expression given only where it reaches that very entry in the frame.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/inspect/EvaluateNames.h"
#include "symbols/BaseScope.h"
#include "symbols/SymbolProvider.h"

namespace {

using brisel::debug::childPath;
using brisel::debug::evaluateNameOf;
using brisel::debug::ObjectValue;
using tableSymbol::Symbol;

TEST(EvaluateNames, AChildIsAnElementOrAMemberOfItsParentsPath) {
    EXPECT_EQ(childPath("AITEMS", true, "[2]"), "AITEMS[2]");
    EXPECT_EQ(childPath("AITEMS", true, "2"), "AITEMS[2]");
    EXPECT_EQ(childPath("M[1]", true, "[3]"), "M[1][3]");
    EXPECT_EQ(childPath("AITEMS", true, "X"), "AITEMS:X");
    EXPECT_EQ(childPath("O:P", false, "NAME"), "O:P:NAME");
    EXPECT_EQ(childPath("O", false, "[1]"), "O:[1]");
}

// One frame whose local TOTAL hides the static TOTAL of its source.
class ShadowingFrame : public orvreplay::SymbolProvider {
  public:
    ShadowingFrame() {
        local = make("TOTAL", tableSymbol::Local, "Numeric");
        shadowed = make("TOTAL", tableSymbol::Static, "Numeric");
        object = make("O", tableSymbol::Local, "Object");
        odd = make("1X", tableSymbol::Local, "Numeric");
        object->childScopeToFill()->define("1X", odd);
        named = make("NAME", tableSymbol::Local, "Character");
        object->childScopeToFill()->define("NAME", named);
    }
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type, int) override { return {}; }
    std::shared_ptr<Symbol> evalExpression(std::string) override { return nullptr; }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string name, int,
                                                  const std::string&) override {
        if (name == "TOTAL") return local;
        if (name == "O") return object;
        return nullptr;
    }

    std::shared_ptr<Symbol> local, shadowed, object, odd, named;

  private:
    static std::shared_ptr<Symbol> make(const std::string& name, tableSymbol::Type type,
                                        const std::string& kind) {
        auto symbol = std::make_shared<Symbol>(name, type);
        symbol->setQuenxType(kind);
        return symbol;
    }
};

TEST(EvaluateNames, GivenOnlyWhereTheExpressionReachesThatEntry) {
    ShadowingFrame provider;
    orvreplay::ReplayStackFrame frame(3, "MAIN", "MAIN.QX", 1, 1);
    frame.setEmulator(&provider);
    const auto value = [](const std::shared_ptr<Symbol>& s) {
        return *ObjectValue::createBySymbol(s);
    };
    EXPECT_EQ(evaluateNameOf(&frame, "TOTAL", value(provider.local)), "TOTAL");
    EXPECT_EQ(evaluateNameOf(&frame, "TOTAL", value(provider.shadowed)), std::nullopt)
        << "the name reaches the local";
    EXPECT_EQ(evaluateNameOf(&frame, "O:NAME", value(provider.named)), "O:NAME");
    EXPECT_EQ(evaluateNameOf(&frame, "O:1X", value(provider.odd)), std::nullopt)
        << "no expression writes that member";
    EXPECT_EQ(evaluateNameOf(&frame, "O:NAME + ''", value(provider.named)), std::nullopt)
        << "a computed value is no entry";
    EXPECT_EQ(evaluateNameOf(nullptr, "TOTAL", value(provider.local)), std::nullopt)
        << "a past value has no frame";
}

}  // namespace
