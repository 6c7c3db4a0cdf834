// Variable containers and handles: what a reference lists when the editor
// expands it, level by level, and the scopes a frame lists.

#include <gtest/gtest.h>

#include <map>

#include "session/inspect/EvaluateContainerReplay.h"
#include "session/inspect/HandlesDebug.h"
#include "session/inspect/PropertyContainerReplay.h"
#include "session/inspect/ScopeContainerReplay.h"
#include "symbols/BaseScope.h"

namespace {

using brisel::debug::EvaluateContainerReplay;
using brisel::debug::HandlesDebug;
using brisel::debug::ObjectValue;
using brisel::debug::PropertyContainerReplay;
using brisel::debug::ScopeContainerReplay;
using brisel::debug::VariableContainerReplay;
using orvreplay::ReplayStackFrame;
using tableSymbol::Symbol;
using vscode_debug::Variable;

using ContainerHandles = HandlesDebug<std::shared_ptr<VariableContainerReplay>>;
using Frame = std::shared_ptr<ReplayStackFrame>;
using Values = std::vector<std::shared_ptr<ObjectValue>>;

// Registers a property container for every array and object, as the session does.
class RegisteringFactory : public brisel::debug::VariableFactory {
  public:
    // The reference 0 tells the client that there is nothing to expand, so plain values take no
    // handle.
    Variable createVariable(ObjectValue value) override {
        Variable variable(value.getName(), value.getValueForUI(), 0);
        variable.type = value.getTypeForUI();
        return variable;
    }
    // Registers the children without expanding them. They become variables only when the returned
    // reference is expanded, so one call builds one level, however deep the value goes.
    Variable createArrayVariable(Frame frame, std::string name, Values children) override {
        framesSeen.push_back(frame);
        return Variable(name, "array",
                        handles.create(std::make_shared<PropertyContainerReplay>(
                            name, std::move(children), frame)));
    }
    // The "(O)" suffix shows in a listing that this method was called and not the array one. The
    // container itself keeps the bare name.
    Variable createObjetVariable(Frame frame, std::string name, Values children) override {
        framesSeen.push_back(frame);
        return Variable(name + "(O)", "object",
                        handles.create(std::make_shared<PropertyContainerReplay>(
                            name, std::move(children), frame)));
    }

    // Expands the container registered under reference.
    std::vector<Variable> expand(int reference) {
        auto container = handles.get(reference);
        if (!container) {
            // ADD_FAILURE records the failure and goes on, as an ASSERT macro cannot be used in a
            // function that returns a value. The caller then gets an empty list.
            ADD_FAILURE() << "no container under " << reference;
            return {};
        }
        // Passing this factory puts the handles of nested arrays and objects into the same table,
        // so a reference found in the result can be given to expand again. The variables are read
        // after the expansion because that is what fills them.
        container->expand(*this);
        return container->getVariables();
    }

    ContainerHandles handles;
    // Records the frame given for each nested array or object, so a test can check that it is the
    // frame of the scope.
    std::vector<Frame> framesSeen;
};

// The storage class is Local throughout. What decides how a symbol is listed in these tests is its
// kind, and for scopes the class it is filed under in FixedSymbols.
std::shared_ptr<Symbol> makeSymbol(const std::string& name, const std::string& kind,
                                   const std::string& value, int id) {
    auto symbol = std::make_shared<Symbol>(name, tableSymbol::Local);
    symbol->setQuenxType(kind);
    symbol->setReplayId(id);
    symbol->setValue(value);
    return symbol;
}

// Files the child under its own name and returns it, so that a test can go on to hang the next
// level below it.
std::shared_ptr<Symbol> addChild(const std::shared_ptr<Symbol>& parent,
                                 std::shared_ptr<Symbol> child) {
    parent->childScopeToFill()->define(child->getName(), child);
    return child;
}

// The order of the symbols is kept, since the listings are compared by position. A value refers to
// its symbol, so children added later are still found on expansion.
Values valuesOf(const std::vector<std::shared_ptr<Symbol>>& symbols) {
    Values values;
    for (const auto& symbol : symbols) values.push_back(ObjectValue::createBySymbol(symbol));
    return values;
}

// Says only whether an entry can be expanded, not under which number, because expanding again
// gives new numbers.
struct Shown {
    std::string name;
    std::string value;
    bool expandable;
};

void expectListing(const std::vector<Variable>& variables, const std::vector<Shown>& expected) {
    // A size mismatch ends this helper alone, before the loop could index past the shorter list.
    // The calling test goes on.
    ASSERT_EQ(variables.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(variables[i].name, expected[i].name);
        EXPECT_EQ(variables[i].value, expected[i].value);
        if (expected[i].expandable)
            EXPECT_GE(variables[i].variablesReference, ContainerHandles::kFirstHandle);
        else
            EXPECT_EQ(variables[i].variablesReference, 0);
    }
}

// Two entries take 1000 and 1001, so 999 and 1002 are the nearest numbers not given out. They
// yield a null pointer, as do 0 and -1.
TEST(HandlesDebug, NumbersFromOneThousandAndFindsOnlyWhatItGaveOut) {
    HandlesDebug<std::shared_ptr<std::string>> handles;
    const auto first = std::make_shared<std::string>("first");
    const auto second = std::make_shared<std::string>("second");
    EXPECT_EQ(handles.create(first), 1000);
    EXPECT_EQ(handles.create(second), 1001);
    EXPECT_EQ(handles.get(1000), first);
    EXPECT_EQ(handles.get(1001), second);
    for (int never : {999, 1002, 0, -1}) EXPECT_EQ(handles.get(never), nullptr) << never;

    // The counter belongs to the table, not to the class, so a second table starts at 1000 again.
    HandlesDebug<std::shared_ptr<int>> independent;
    EXPECT_EQ(independent.create(std::make_shared<int>(1)), 1000);
}

TEST(HandlesDebug, NumberingContinuesFromTheFirstHandleAndSurvivesClearing) {
    HandlesDebug<std::shared_ptr<int>> handles(2000);
    auto kept = std::make_shared<int>(7);
    EXPECT_EQ(handles.create(kept), 2000);
    EXPECT_EQ(handles.create(std::make_shared<int>(8)), 2001);
    EXPECT_EQ(handles.get(2000), kept);
    // Clearing drops the entries but not the counter. After 2000 and 2001 the next handle is 2002,
    // so a client still holding 2000 gets nothing rather than some other container.
    handles.clear();
    EXPECT_EQ(handles.get(2000), nullptr);
    EXPECT_EQ(handles.size(), 0u);
    EXPECT_EQ(handles.create(kept), 2002);  // a cleared handle is never given out again
}

TEST(Containers, ScopeListsPlainValuesArraysAndObjectsInOrder) {
    RegisteringFactory factory;
    auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    auto numeric = makeSymbol("N", "Numeric", "5", 1);
    auto array = makeSymbol("A", "Array", "", 2);
    addChild(array, makeSymbol("[1]", "Numeric", "10", 3));
    addChild(array, makeSymbol("[2]", "Character", "x", 4));
    // An object without members, to show that it still gets a reference.
    auto object = makeSymbol("O", "Object", "", 5);
    auto text = makeSymbol("C", "Character", "hello", 6);

    const int scope = factory.handles.create(
        std::make_shared<ScopeContainerReplay>(frame, valuesOf({numeric, array, object, text})));
    const auto listed = factory.expand(scope);
    expectListing(
        listed,
        {{"N", "5", false}, {"A", "array", true}, {"O(O)", "object", true}, {"C", "hello", false}});
    // These check the type field, which is the short form for the UI: Numeric gives "N" and
    // Character gives "C". The variables merely happen to be named alike.
    EXPECT_EQ(listed[0].type, "N");
    EXPECT_EQ(listed[3].type, "C");
    // Nested containers belong to the scope's frame.
    for (const auto& seen : factory.framesSeen) EXPECT_EQ(seen, frame);

    expectListing(factory.expand(listed[1].variablesReference),
                  {{"[1]", "10", false}, {"[2]", "x", false}});
    // The empty object lists nothing, but its container must exist, as expand would otherwise
    // record a failure.
    expectListing(factory.expand(listed[2].variablesReference), {});
}

TEST(Containers, ExpansionReachesTheDeepestLevel) {
    // O:ADDRESS:LINES[1]:CITY, four levels below the scope.
    RegisteringFactory factory;
    auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    auto object = makeSymbol("O", "Object", "", 1);
    // ADDRESS is added before NAME because the loop below follows the first entry of each listing.
    auto address = addChild(object, makeSymbol("ADDRESS", "Object", "", 2));
    addChild(object, makeSymbol("NAME", "Character", "Ana", 3));
    auto lines = addChild(address, makeSymbol("LINES", "Array", "", 4));
    auto line = addChild(lines, makeSymbol("[1]", "Object", "", 5));
    addChild(line, makeSymbol("CITY", "Character", "Lisbon", 6));

    int reference =
        factory.handles.create(std::make_shared<ScopeContainerReplay>(frame, valuesOf({object})));
    const std::vector<std::vector<Shown>> levels = {
        {{"O(O)", "object", true}},  {{"ADDRESS(O)", "object", true}, {"NAME", "Ana", false}},
        {{"LINES", "array", true}},  {{"[1](O)", "object", true}},
        {{"CITY", "Lisbon", false}},
    };
    // Each round expands the reference found in the round before, from the scope at depth 0 down
    // to the members of [1] at depth 4. CITY is plain and its reference is 0, but the loop ends
    // before that would be expanded.
    for (size_t depth = 0; depth < levels.size(); ++depth) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const auto listed = factory.expand(reference);
        expectListing(listed, levels[depth]);
        // A failed listing does not stop the test by itself, so this keeps listed[0] from being
        // read on an empty list.
        if (listed.empty()) return;
        reference = listed[0].variablesReference;
    }
}

TEST(Containers, ExpandingTwiceListsTheSameWithNewReferences) {
    RegisteringFactory factory;
    auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    auto array = makeSymbol("ARR", "Array", "", 1);
    addChild(array, makeSymbol("[1]", "Numeric", "1", 2));
    // The container is kept in a variable so that its own list can be checked after two
    // expansions.
    auto container = std::make_shared<ScopeContainerReplay>(
        frame, valuesOf({makeSymbol("X", "Numeric", "4", 3), array}));
    const int reference = factory.handles.create(container);

    const auto first = factory.expand(reference);
    const auto second = factory.expand(reference);
    expectListing(first, {{"X", "4", false}, {"ARR", "array", true}});
    expectListing(second, {{"X", "4", false}, {"ARR", "array", true}});
    // The scope holds 1000, the first expansion registers ARR under 1001 and the second under
    // 1002. X is plain and takes no number.
    EXPECT_NE(first[1].variablesReference, second[1].variablesReference);
    EXPECT_EQ(container->getVariables().size(), 2u);  // replaced, not appended
    expectListing(factory.expand(second[1].variablesReference), {{"[1]", "1", false}});
}

TEST(Containers, ChildrenAreThoseTheSymbolHoldsAtExpansion) {
    RegisteringFactory factory;
    auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    auto array = makeSymbol("ARR", "Array", "", 1);
    const int scope =
        factory.handles.create(std::make_shared<ScopeContainerReplay>(frame, valuesOf({array})));
    // The value was created before this child existed. Finding [1] below shows that children are
    // read from the symbol on expansion, not copied when the value is made.
    addChild(array, makeSymbol("[1]", "Numeric", "1", 2));  // after the scope was listed
    const auto listed = factory.expand(scope);
    ASSERT_EQ(listed.size(), 1u);
    expectListing(factory.expand(listed[0].variablesReference), {{"[1]", "1", false}});
}

TEST(Containers, EvaluatedArrayListsItselfThenItsElements) {
    RegisteringFactory factory;
    auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    auto array = makeSymbol("ARR", "Array", "", 1);
    for (int i = 1; i <= 3; ++i)
        addChild(array, makeSymbol("[" + std::to_string(i) + "]", "Numeric", std::to_string(i * 11),
                                   1 + i));
    auto value = ObjectValue::createBySymbol(array);
    // This container adds one level: its reference lists the array as a single entry, and only the
    // reference of that entry lists the elements.
    const int reference =
        factory.handles.create(std::make_shared<EvaluateContainerReplay>("ARR", value, frame));
    const auto listed = factory.expand(reference);
    expectListing(listed, {{"ARR", "array", true}});
    expectListing(factory.expand(listed[0].variablesReference),
                  {{"[1]", "11", false}, {"[2]", "22", false}, {"[3]", "33", false}});

    // A plain evaluated value lists just itself.
    const int plain = factory.handles.create(std::make_shared<EvaluateContainerReplay>(
        "N", ObjectValue::createBySymbol(makeSymbol("N", "Numeric", "2", 9)), frame));
    expectListing(factory.expand(plain), {{"N", "2", false}});
}

// Symbols per storage class, as the engine would answer for any frame level.
class FixedSymbols : public orvreplay::SymbolProvider {
  public:
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type type, int) override {
        // Indexing the map creates an empty list for a storage class that was never filled, so
        // asking for privates yields no symbols and therefore no scope.
        return byType[type];
    }
    std::shared_ptr<Symbol> evalExpression(std::string) override { return nullptr; }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string, int, const std::string&) override {
        return nullptr;
    }

    std::map<tableSymbol::Type, std::vector<std::shared_ptr<Symbol>>> byType;
};

TEST(Containers, FrameScopesFollowTheFlagsAndLeaveOutEmptyOnes) {
    struct Case {
        const char* label;
        bool withLocals;
        // The flags stand in the order static, private, public, as the cases below show. Locals
        // have no flag and are listed whenever there are some.
        brisel::debug::ScopeVisibility visibility;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"flags off", true, {false, false, false}, {"Local"}},
        {"flags off, no locals", false, {false, false, false}, {}},
        {"all flags", true, {true, true, true}, {"Local", "Static", "Public"}},
        {"all flags, no locals", false, {true, true, true}, {"Static", "Public"}},
        {"statics only", false, {true, false, false}, {"Static"}},
        {"privates only (none recorded)", true, {false, true, false}, {"Local"}},
    };
    FixedSymbols provider;
    provider.byType[tableSymbol::Static] = {makeSymbol("S1", "Numeric", "1", 1),
                                            makeSymbol("S2", "Numeric", "2", 2)};
    provider.byType[tableSymbol::Public] = {makeSymbol("P", "Character", "x", 3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The provider is shared by the cases, so the locals of the previous case have to go
        // first.
        provider.byType[tableSymbol::Local].clear();
        if (c.withLocals)
            provider.byType[tableSymbol::Local] = {makeSymbol("L", "Numeric", "4", 4)};
        auto frame = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
        frame->setEmulator(&provider);
        // A new factory for each case starts the numbering at 1000 again, which the reference
        // check below counts on.
        RegisteringFactory factory;
        const auto scopes = brisel::debug::listFrameScopes(frame, c.visibility, factory.handles);
        std::vector<std::string> names;
        for (const auto& scope : scopes) {
            names.push_back(scope.name);
            // The name is already pushed here, so one is taken off: the first scope must have 1000
            // and the second 1001, with no gap for a scope left out.
            EXPECT_EQ(scope.variablesReference, 1000 + static_cast<int>(names.size()) - 1);
        }
        EXPECT_EQ(names, c.expected);
        // A scope that is left out must not be registered either, so the table holds exactly the
        // listed ones.
        EXPECT_EQ(factory.handles.size(), c.expected.size());
        // Holds for the cases without locals in which the static flag is set, where the statics
        // come first. Expanding checks that the scope carries its symbols.
        if (!scopes.empty() && scopes[0].name == "Static")
            expectListing(factory.expand(scopes[0].variablesReference),
                          {{"S1", "1", false}, {"S2", "2", false}});
    }
}

TEST(Containers, NoFrameOrNoEngineListsNoScope) {
    RegisteringFactory factory;
    const brisel::debug::ScopeVisibility all{true, true, true};
    EXPECT_TRUE(brisel::debug::listFrameScopes(nullptr, all, factory.handles).empty());
    // This frame exists but was never given an emulator, so there is nobody to ask for symbols.
    // Like the null frame it yields an empty list, and no handle is used up.
    auto detached = std::make_shared<ReplayStackFrame>(3, "MAIN", "MAIN.QX", 1, 0);
    EXPECT_TRUE(brisel::debug::listFrameScopes(detached, all, factory.handles).empty());
    EXPECT_EQ(factory.handles.size(), 0u);
}

}  // namespace
