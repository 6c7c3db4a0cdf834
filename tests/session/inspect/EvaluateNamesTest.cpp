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
using brisel::debug::ElementNames;
using brisel::debug::evaluateNameOf;
using brisel::debug::ObjectValue;
using tableSymbol::Symbol;

// The flag tells whether the parent is an array. If so, "[2]" and a bare "2" both become an index,
// while "X" falls back to a member. If not, even "[1]" is joined with a colon, giving "O:[1]".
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
        // Same name and kind as the local, differing in storage class, so comparing names alone
        // could not tell the two apart.
        shadowed = make("TOTAL", tableSymbol::Static, "Numeric");
        object = make("O", tableSymbol::Local, "Object");
        // A name that starts with a digit cannot be written as a member in an expression, though
        // the object does hold it.
        odd = make("1X", tableSymbol::Local, "Numeric");
        object->childScopeToFill()->define("1X", odd);
        named = make("NAME", tableSymbol::Local, "Character");
        object->childScopeToFill()->define("NAME", named);
    }
    // Lists nothing, so in this test a symbol can be reached only by evaluating a name in the
    // frame.
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type, int) override { return {}; }
    std::shared_ptr<Symbol> evalExpression(std::string) override { return nullptr; }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string name, int,
                                                  const std::string&) override {
        // Answers with the local only. The static TOTAL is never returned, which is how this
        // provider hides it.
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
        // The symbol is wrapped anew on each call, so an entry has to be recognised by the symbol
        // behind it and not by the wrapper object.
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

// An array ARR whose elements are stored under every kind of name, one of
// them also element [2] of the array OTHER.
class ArrayFrame : public orvreplay::SymbolProvider {
  public:
    ArrayFrame() {
        array = make("ARR", "Array");
        other = make("OTHER", "Array");
        int id = 1;
        // Takes the name an element is stored under apart from the name it has itself. Each
        // element gets its own id, counted from 1.
        const auto add = [&](const std::string& stored, const std::string& own) {
            auto element = make(own, "Numeric");
            element->setReplayId(id++);
            array->childScopeToFill()->define(stored, element);
        };
        // The names cover plain indexes, a zero-padded one, zero and a negative, bare numbers, a
        // name that is no index, and 3 in both spellings, which compete for the one path ARR[3].
        for (const char* name :
             {"[1]", "[2]", "[10]", "[007]", "[0]", "[-4]", "5", "3", "[3]", "X"})
            add(name, name);
        add("[4]", "[40]");  // stored under another name than its own
        // The very same symbol is shared, not a copy, so OTHER[2] truly reaches an element that
        // ARR lists.
        other->childScopeToFill()->define("[2]", array->childScope().getSymbol("[2]"));
    }
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type, int) override { return {}; }
    std::shared_ptr<Symbol> evalExpression(std::string) override { return nullptr; }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string name, int,
                                                  const std::string&) override {
        if (name == "ARR") return array;
        if (name == "OTHER") return other;
        return nullptr;
    }

    std::shared_ptr<Symbol> array, other;

  private:
    static std::shared_ptr<Symbol> make(const std::string& name, const std::string& kind) {
        auto symbol = std::make_shared<Symbol>(name, tableSymbol::Local);
        symbol->setQuenxType(kind);
        return symbol;
    }
};

// Whatever the array's path reaches, each element gets the name that
// evaluating its own path would give.
TEST(ElementNames, AreTheNamesAnEvaluationOfEachGives) {
    ArrayFrame provider;
    orvreplay::ReplayStackFrame frame(3, "MAIN", "MAIN.QX", 1, 1);
    frame.setEmulator(&provider);
    const auto arrayValue = ObjectValue::createBySymbol(provider.array);
    // Asks for the whole range, so the ten elements stored under their own names and the one
    // stored as [4] make the 11 checked next.
    const auto listed = provider.array->childScope().getListed(0, SIZE_MAX);
    ASSERT_EQ(listed.size(), 11u);
    // The value is that of ARR throughout, but only the first path leads to it. The others lead to
    // another array, to nothing, to a plain element and to a computed expression.
    for (const std::string path : {"ARR", "OTHER", "GONE", "ARR[1]", "ARR + 1"}) {
        ElementNames names(&frame, path, *arrayValue);
        std::vector<std::string> given;
        for (const auto& entry : listed) {
            const auto element = ObjectValue::createBySymbol(entry.symbol);
            // This gets the stored name, while the comparison builds its path from the element's
            // own. For the entry stored as [4] that path is ARR[40], which finds nothing, so both
            // must give no name.
            const auto name = names.of(*entry.name, *element);
            EXPECT_EQ(name,
                      evaluateNameOf(&frame, childPath(path, true, element->getName()), *element))
                << path << " " << *entry.name;
            if (name) given.push_back(*name);
        }
        // Five of the eleven get a name. The bare "5" is reached as ARR[5], and ARR[3] is given
        // once although two entries are spelled 3. The padded, zero and negative indexes, X and
        // the [40] entry get none.
        if (path == "ARR") {
            EXPECT_EQ(given, (std::vector<std::string>{"ARR[1]", "ARR[2]", "ARR[10]", "ARR[5]",
                                                       "ARR[3]"}));
        }
        if (path == "OTHER") {
            EXPECT_EQ(given, (std::vector<std::string>{"OTHER[2]"}));
        }
    }
    // Without a frame there is nothing to evaluate in, so even [1], which has a name above, gets
    // none.
    ElementNames pastValue(nullptr, "ARR", *arrayValue);
    EXPECT_EQ(pastValue.of("[1]", *ObjectValue::createBySymbol(listed.front().symbol)),
              std::nullopt);
}

}  // namespace
