// Displayable values and stack frames: value texts and kind bits, expansion,
// and the watch name a frame looks up.

#include <gtest/gtest.h>

#include "symbols/BaseScope.h"
#include "symbols/ObjectValue.h"
#include "symbols/ReplayStackFrame.h"

namespace {

using brisel::debug::ObjectValue;
using orvreplay::ReplayStackFrame;
using tableSymbol::Symbol;

std::shared_ptr<Symbol> makeSymbol(const std::string& name, const std::string& kind,
                                   const std::string& value, int id, int children = 0) {
    auto symbol = std::make_shared<Symbol>(name, tableSymbol::Local);
    symbol->setQuenxType(kind);
    symbol->setReplayId(id);
    symbol->setValue(value);
    for (int i = 0; i < children; ++i) {
        // Names sort against the ids, so expansion order must follow the ids.
        auto child = std::make_shared<Symbol>(std::to_string(children - i), tableSymbol::Local);
        child->setQuenxType("Numeric");
        child->setReplayId(id + 1 + i);
        child->setValue(std::to_string(10 * i));
        symbol->childScopeToFill()->define(child->getName(), child);
    }
    return symbol;
}

TEST(ObjectValue, TextsAndKindsFollowTheSymbol) {
    struct Case {
        std::string kind;
        std::string recorded;
        int children;
        std::string shown;
        std::string letter;
        int kindBits;
        int childCount;
    };
    // Array and Object ignore the recorded text and show a count or a fixed word. A child count of
    // -1 marks a kind that cannot be expanded, while the empty array reports 0. "Memo" stands for
    // a kind without a letter of its own and falls back to "U".
    const std::vector<Case> cases = {
        {"Numeric", "10", 0, "10", "N", ObjectValue::kKindPlain, -1},
        {"Character", "  hi ", 0, "  hi ", "C", ObjectValue::kKindPlain, -1},
        {"Boolean", ".T.", 0, ".T.", "L", ObjectValue::kKindPlain, -1},
        {"Date", "2024-01-02", 0, "2024-01-02", "D", ObjectValue::kKindPlain, -1},
        {"Memo", "x", 0, "x", "U", ObjectValue::kKindPlain, -1},
        {"Array", "ignored", 3, "[3]", "A", ObjectValue::kKindArray, 3},
        {"Array", "", 0, "[0]", "A", ObjectValue::kKindArray, 0},
        {"Object", "ignored", 2, "object", "O", ObjectValue::kKindObject, 2},
    };
    // All rows share one loop, so the kind is streamed into the checks to tell which row failed.
    for (const auto& c : cases) {
        auto symbol = makeSymbol("V", c.kind, c.recorded, 1, c.children);
        auto value = ObjectValue::createBySymbol(symbol);
        EXPECT_EQ(value->getName(), "V");
        EXPECT_EQ(value->getValueForUI(), c.shown) << c.kind;
        EXPECT_EQ(value->getTypeForUI(), c.letter) << c.kind;
        EXPECT_EQ(value->getKind(), c.kindBits) << c.kind;
        EXPECT_EQ(value->getChildCount(), c.childCount) << c.kind;
        EXPECT_EQ(value->getVariablesReference(), -1);
        // Comparing shared pointers compares addresses: the value must hold this very symbol, not
        // an equal copy.
        EXPECT_EQ(value->getSymbol(), symbol);
    }
}

TEST(ObjectValue, NotFoundAndDefault) {
    auto missing = ObjectValue::createNotFound("SELF:NOME");
    EXPECT_EQ(missing->getName(), "SELF:NOME");
    EXPECT_EQ(missing->getValueForUI(), "NIL");
    EXPECT_EQ(missing->getTypeForUI(), "U");
    EXPECT_EQ(missing->getKind(), 0);
    // A value for an unknown name has no symbol behind it, so code that follows getSymbol() must
    // allow for null.
    EXPECT_EQ(missing->getSymbol(), nullptr);
    EXPECT_FALSE(missing->isArray());
    EXPECT_FALSE(missing->isObject());

    // A default value differs from a not-found one: its text is empty rather than "NIL".
    ObjectValue empty;
    EXPECT_EQ(empty.getChildCount(), -1);
    EXPECT_EQ(empty.getVariablesReference(), -1);
    EXPECT_EQ(empty.getValueForUI(), "");
}

TEST(ObjectValue, ExpansionFollowsReplayIdsAndSeesLaterChildren) {
    auto array = makeSymbol("ARR", "Array", "", 10, 3);
    auto value = ObjectValue::createBySymbol(array);
    const auto elements = ObjectValue::expandSymbol(array);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0]->getName(), "3");
    EXPECT_EQ(elements[2]->getName(), "1");
    EXPECT_EQ(elements[1]->getValueForUI(), "10");
    EXPECT_TRUE(ObjectValue::expandSymbol(makeSymbol("N", "Numeric", "1", 50)).empty());
    EXPECT_TRUE(ObjectValue::expandSymbol(nullptr).empty());

    // The value keeps its symbol: elements added later show when expanded.
    array->childScopeToFill()->define("9", makeSymbol("9", "Numeric", "9", 99));
    ReplayStackFrame frame(1, "MAIN", "A.PRG", 1, 0);
    EXPECT_EQ(frame.createArrayScope(value).size(), 4u);
    EXPECT_EQ(value->getValueForUI(), "[3]");
}

TEST(ReplayStackFrame, WatchNamesAreNormalised) {
    // Only a leading "::" turns into "SELF:"; a single colon, or "::" further in, stays. ASCII
    // letters are raised to upper case and the accented letter is left as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "ABC"},   {"::nome", "SELF:NOME"}, {":x", ":X"}, {":", ":"},
        {"a::b", "A::B"}, {"::", "SELF:"},         {"", ""},     {"Já", "Já"},
    };
    for (const auto& [expression, name] : cases) {
        EXPECT_EQ(ReplayStackFrame::normalizeWatchName(expression), name) << expression;
    }
}

// Answers the frame's questions from fixed symbols and records them.
class FixedSymbols : public orvreplay::SymbolProvider {
  public:
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type type,
                                                    int frameLevel) override {
        askedType = type;
        askedLevel = frameLevel;
        return listed;
    }
    // Knows only "ABC", while the in-frame variant knows only "XYZ", so a result shows which of
    // the two the frame called.
    std::shared_ptr<Symbol> evalExpression(std::string name) override {
        askedName = name;
        return name == "ABC" ? found : nullptr;
    }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string name, int,
                                                  const std::string&) override {
        askedInFrame = name;
        return name == "XYZ" ? found : nullptr;
    }
    std::string askedInFrame;
    std::vector<std::shared_ptr<Symbol>> listed;
    std::shared_ptr<Symbol> found;
    // Starts as a type the test never asks for, as the level starts at -1, so matching values
    // later prove that the call arrived.
    tableSymbol::Type askedType = tableSymbol::Function;
    int askedLevel = -1;
    std::string askedName;
};

TEST(ReplayStackFrame, AsksItsEmulatorWithItsLevel) {
    FixedSymbols provider;
    provider.listed = {makeSymbol("B", "Numeric", "2", 3), makeSymbol("A", "Array", "", 4, 2)};
    provider.found = makeSymbol("ABC", "Character", "hello", 7);
    // The stack level given here is 3 while the frame level set below is 1, so the check on
    // askedLevel can tell the two apart.
    ReplayStackFrame frame(12, "CALC", "CALC.PRG", 40, 3);
    EXPECT_TRUE(frame.getVariables(tableSymbol::Local).empty());  // no emulator yet
    // Without an emulator the frame still returns a value object, showing "NIL", so the result can
    // be dereferenced.
    EXPECT_EQ(frame.getExpressionValue("abc")->getValueForUI(), "NIL");

    // The frame is given a plain pointer; the provider is declared before the frame and therefore
    // outlives it.
    frame.setEmulator(&provider);
    frame.setFrameLevel(1);
    const auto values = frame.getVariables(tableSymbol::Static);
    EXPECT_EQ(provider.askedType, tableSymbol::Static);
    EXPECT_EQ(provider.askedLevel, 1);
    ASSERT_EQ(values.size(), 2u);
    // The provider's order is kept: "B" stays ahead of "A".
    EXPECT_EQ(values[0]->getName(), "B");
    EXPECT_EQ(values[1]->getValueForUI(), "[2]");

    EXPECT_EQ(frame.getExpressionValue("abc")->getValueForUI(), "hello");
    auto missing = frame.getExpressionValue("::nome");
    EXPECT_EQ(provider.askedName, "SELF:NOME");
    EXPECT_EQ(missing->getName(), "SELF:NOME");
    EXPECT_EQ(missing->getValueForUI(), "NIL");
    // In the frame's own function and source: a question of its own.
    EXPECT_EQ(frame.getExpressionValueInFrame("xyz")->getValueForUI(), "hello");
    // evalExpression would find "ABC", so "NIL" here shows that the in-frame question does not
    // fall back to it. The name is still normalised before it is asked.
    EXPECT_EQ(frame.getExpressionValueInFrame("abc")->getValueForUI(), "NIL");
    EXPECT_EQ(provider.askedInFrame, "ABC");
    EXPECT_EQ(frame.getLine(), 12);
    EXPECT_EQ(frame.getTimelineId(), 40);
    EXPECT_EQ(frame.getStackLevel(), 3);
}

}  // namespace
