// The symbol table: storage classes and value kinds, listing order, the id
// index, and the look-ups by name and by replay id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "symbols/BaseScope.h"
#include "symbols/FunctionSymbol.h"
#include "symbols/Symbol.h"
#include "symbols/Type.h"

namespace {

using namespace tableSymbol;

// Makes a numeric local unless told otherwise. The replay id is set before the symbol reaches
// define, so the scope can already index it by that id.
std::shared_ptr<Symbol> makeVariable(const std::string& name, int id,
                                     const std::string& kind = "Numeric", Type type = Local) {
    auto symbol = std::make_shared<Symbol>(name, type);
    symbol->setQuenxType(kind);
    symbol->setReplayId(id);
    return symbol;
}

// Keeps the order of the listing, so comparing names also checks how the scope sorted its symbols.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Symbol>>& symbols) {
    std::vector<std::string> names;
    for (const auto& symbol : symbols) names.push_back(symbol->getName());
    return names;
}

TEST(StorageClass, DatabaseTextsMapExactly) {
    // The match is exact and depends on case. Any other text in the table falls back to Private,
    // including the empty one and "FUNCTION", although a Function class exists.
    const std::vector<std::pair<std::string, Type>> cases = {
        {"STATIC", Static},  {"LOCAL", Local},   {"PUBLIC", Public}, {"PRIVATE", Private},
        {"static", Private}, {"Local", Private}, {"", Private},      {"FUNCTION", Private},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(typeFromSQLite(text), expected) << text;
    }
    // The numbers themselves are fixed here, so inserting or reordering enumerators fails this
    // test.
    EXPECT_EQ(static_cast<int>(Static), 2);
    EXPECT_EQ(static_cast<int>(Local), 4);
    EXPECT_EQ(static_cast<int>(Function), 6);
    EXPECT_EQ(static_cast<int>(Private), 7);
    EXPECT_EQ(static_cast<int>(Public), 12);
}

TEST(ValueKind, TextsGiveKindAndLetter) {
    struct Case {
        std::string text;
        QuenxType kind;
        char letter;
    };
    // The last three rows cover a wrong case, an empty text and an unknown kind; all end as
    // Undefined with the letter U.
    const std::vector<Case> cases = {
        {"Numeric", Numeric, 'N'},     {"Character", Character, 'C'}, {"Boolean", Boolean, 'L'},
        {"Date", Date, 'D'},           {"Array", Array, 'A'},         {"Object", Object, 'O'},
        {"character", Undefined, 'U'}, {"", Undefined, 'U'},          {"Memo", Undefined, 'U'},
    };
    for (const auto& c : cases) {
        Symbol symbol("X", Local);
        symbol.setQuenxType(c.text);
        EXPECT_EQ(symbol.getQuenxType(), c.kind) << c.text;
        EXPECT_EQ(symbol.getBriselType(), c.letter) << c.text;
        // Checked for each row, so isArray and isObject must also be false for the other kinds,
        // Undefined included.
        EXPECT_EQ(symbol.isArray(), c.kind == Array) << c.text;
        EXPECT_EQ(symbol.isObject(), c.kind == Object) << c.text;
    }
    // The letter look-up must cope with numbers cast from outside; 7 and -1 both answer U.
    EXPECT_EQ(quenxTypeLetter(static_cast<QuenxType>(7)), 'U');
    EXPECT_EQ(quenxTypeLetter(static_cast<QuenxType>(-1)), 'U');
}

TEST(BaseScope, FreshScopeIsEmpty) {
    BaseScope scope;
    // An empty scope answers look-ups with null or an empty list, so callers have to test the
    // pointer before using it.
    EXPECT_EQ(scope.numberOfSymbols(), 0u);
    EXPECT_TRUE(scope.getSymbols().empty());
    EXPECT_EQ(scope.getSymbol("A"), nullptr);
    EXPECT_EQ(scope.getByNameAnyWhere("A"), nullptr);
}

// A symbol gets a member scope of its own only when a member is defined;
// until then it reads as empty, and filling one symbol's never shows in
// another's (the empty scope they read is shared).
TEST(Symbol, MembersGoToTheSymbolsOwnScope) {
    auto filled = makeVariable("ARR", 1, "Array");
    auto other = makeVariable("OTHER", 2, "Array");
    EXPECT_EQ(filled->getChildrensCount(), 0u);
    EXPECT_EQ(filled->childScope().listedCount(), 0u);
    filled->childScopeToFill()->define("[1]", makeVariable("[1]", 3));
    filled->childScopeToFill()->define("[2]", makeVariable("[2]", 4));
    EXPECT_EQ(filled->getChildrensCount(), 2u);
    ASSERT_TRUE(filled->childScope().getSymbol(4));
    EXPECT_EQ(filled->childScope().getSymbol(4)->getName(), "[2]");
    EXPECT_EQ(other->getChildrensCount(), 0u);
    EXPECT_FALSE(other->childScope().getSymbol("[1]"));
    EXPECT_EQ(makeVariable("NEW", 5)->childScope().numberOfSymbols(), 0u);
    std::shared_ptr<Symbol> found;
    int depth = -1;
    tableSymbol::BaseScope scope;
    scope.define("ARR", filled);
    scope.define("OTHER", other);
    ASSERT_TRUE(scope.findByReplayId(4, found, depth));
    EXPECT_EQ(found->getName(), "[2]");
    EXPECT_EQ(depth, 1);
}

// Whatever order names are defined, replaced and removed in, the scope holds
// each name once, in name order, and finds it: element names in turn (whose
// next name mostly sorts right after the one before), backwards, by a
// stride, with names defined again and entries removed between, and copies.
TEST(BaseScope, HoldsEveryNameOnceInNameOrderWhateverTheOrderOfDefinition) {
    const auto element = [](int i) { return "[" + std::to_string(i) + "]"; };
    struct Case {
        const char* what;
        std::vector<int> order;  // a negative entry removes element -i
    };
    std::vector<Case> cases{
        {"in turn", {}}, {"backwards", {}}, {"by a stride", {}}, {"again and removed", {}}};
    for (int i = 1; i <= 1200; ++i) cases[0].order.push_back(i);
    for (int i = 1200; i >= 1; --i) cases[1].order.push_back(i);
    for (int i = 0; i < 1200; ++i) cases[2].order.push_back(1 + (i * 337) % 1200);
    for (int i = 1; i <= 400; ++i) {
        cases[3].order.push_back(i);
        if (i % 7 == 0) cases[3].order.push_back(-(i - 3));
        if (i % 5 == 0) cases[3].order.push_back(i / 2);
        if (i % 11 == 0) cases[3].order.push_back(-i);
    }
    for (const Case& c : cases) {
        BaseScope scope;
        std::map<std::string, int> expected;  // name -> id of its latest definition
        int nextId = 1;
        for (const int i : c.order) {
            if (i < 0) {
                scope.putSymbolEntry(element(-i), nullptr);
                expected.erase(element(-i));
            } else {
                scope.define(element(i), makeVariable(element(i), nextId));
                expected[element(i)] = nextId++;
            }
        }
        const BaseScope copy(scope);
        for (const BaseScope* held : {static_cast<const BaseScope*>(&scope), &copy}) {
            std::vector<std::string> names;
            for (const auto& [name, symbol] : held->symbolEntries()) names.push_back(name);
            std::vector<std::string> wanted;
            for (const auto& [name, id] : expected) wanted.push_back(name);
            EXPECT_EQ(names, wanted) << c.what;
            for (const auto& [name, id] : expected) {
                const auto found = held->getSymbol(name);
                ASSERT_TRUE(found) << c.what << " " << name;
                EXPECT_EQ(found->getReplayId(), id) << c.what << " " << name;
            }
        }
        // Defining more in the copy leaves the original as it was.
        BaseScope grown(scope);
        grown.define("[0]", makeVariable("[0]", nextId));
        grown.define(element(5000), makeVariable(element(5000), nextId + 1));
        EXPECT_EQ(grown.numberOfSymbols(), expected.size() + 2) << c.what;
        EXPECT_EQ(scope.numberOfSymbols(), expected.size()) << c.what;
        EXPECT_FALSE(scope.getSymbol("[0]")) << c.what;
    }
}

TEST(BaseScope, ListsByReplayIdNotByName) {
    BaseScope scope;
    // The ids run against the names: A has 9, B has 7 and C has 8, so a listing by id gives B, C,
    // A. Filtering by storage class keeps that order, which leaves B before A among the locals.
    scope.define("A", makeVariable("A", 9));
    scope.define("B", makeVariable("B", 7));
    scope.define("C", makeVariable("C", 8, "Character", Static));
    EXPECT_EQ(namesOf(scope.getSymbols()), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(namesOf(scope.getSymbols(Local)), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(namesOf(scope.getSymbols(Static)), (std::vector<std::string>{"C"}));
    // Given a number, getSymbol looks up the replay id; given a text, it looks up the name.
    EXPECT_EQ(scope.getSymbol(7)->getName(), "B");
}

TEST(BaseScope, SymbolWithoutIdIsCountedButNotListed) {
    BaseScope scope;
    // The function gets no replay id, so it can be found by name and adds to the count of 2, but
    // the listing, which goes by id, shows only X.
    auto function = std::make_shared<FunctionSymbol>("MAIN");
    scope.define("MAIN", function);
    scope.define("X", makeVariable("X", 3));
    EXPECT_TRUE(scope.existLocalScope(std::string("MAIN")));
    EXPECT_EQ(scope.numberOfSymbols(), 2u);
    EXPECT_EQ(namesOf(scope.getSymbols()), (std::vector<std::string>{"X"}));
    EXPECT_EQ(FunctionSymbol::fromSymbol(scope.getSymbol("MAIN")), function);
    // fromSymbol works as a checked cast: for a symbol that is not a function it returns null.
    EXPECT_EQ(FunctionSymbol::fromSymbol(scope.getSymbol("X")), nullptr);
}

TEST(BaseScope, IdIndexKeepsTheLaterName) {
    BaseScope scope;
    // An id has one owner, the symbol defined last. B takes 5 over, while A keeps its name entry,
    // so the count is still 2 although the listing has one symbol.
    scope.define("A", makeVariable("A", 5));
    scope.define("B", makeVariable("B", 5));
    EXPECT_EQ(scope.numberOfSymbols(), 2u);
    EXPECT_EQ(namesOf(scope.getSymbols()), (std::vector<std::string>{"B"}));
    std::shared_ptr<Symbol> found;
    ASSERT_TRUE(scope.existLocalScope(5, found));
    EXPECT_EQ(found->getName(), "B");
}

TEST(BaseScope, ReplacingUnderANewIdListsTheSymbolOnce) {
    BaseScope scope;
    scope.define("1", makeVariable("1", 21));
    scope.define("2", makeVariable("2", 22));
    // Replacing "1" must also retire its old id 21, or the listing would have a third entry for a
    // symbol no longer there. The new id 31 sorts after 22, so "1" moves to the end.
    scope.define("1", makeVariable("1", 31));
    EXPECT_EQ(scope.numberOfSymbols(), 2u);
    const auto listed = scope.getSymbols();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->getReplayId(), 22);
    EXPECT_EQ(listed[1]->getReplayId(), 31);
    // An id that meanwhile names another symbol is left alone.
    scope.define("X", makeVariable("X", 40));
    // Y takes id 40 over from X. When X is then replaced under 41, its old id may only be dropped
    // if it still belongs to X; dropping 40 unchecked would make Y unreachable by id.
    scope.define("Y", makeVariable("Y", 40));
    scope.define("X", makeVariable("X", 41));
    EXPECT_EQ(scope.getSymbol(40)->getName(), "Y");
}

TEST(BaseScope, ReboundIdKeepsPositionAndIsFound) {
    BaseScope scope;
    scope.define("A", makeVariable("A", 10));
    scope.define("B", makeVariable("B", 11));
    // Rebinding differs from defining again: A keeps the place its id 10 gave it, ahead of B with
    // 11, although the symbol now reports 30 and is found under it.
    scope.rebindReplayId("A", 30);
    EXPECT_EQ(namesOf(scope.getSymbols()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(scope.getSymbol("A")->getReplayId(), 30);
    std::shared_ptr<Symbol> found;
    ASSERT_TRUE(scope.existLocalScope(30, found));
    EXPECT_EQ(found->getName(), "A");
    // A later rebinding retires the intermediate id.
    scope.rebindReplayId("A", 40);
    // Cleared so that the symbol found earlier cannot be mistaken for a result of the next
    // look-up.
    found.reset();
    EXPECT_FALSE(scope.existLocalScope(30, found));
    EXPECT_TRUE(scope.existLocalScope(40, found));
    // Rebinding a name the scope does not hold has no effect, so id 50 leads nowhere.
    scope.rebindReplayId("MISSING", 50);
    EXPECT_FALSE(scope.existLocalScope(50, found));
}

// Every slice of a listing with gaps in its ids, a symbol without id and
// two names under one id: the slice is that part of the whole listing,
// whichever end of the id index it is read from.
TEST(BaseScope, SlicesOfTheListingAreItsParts) {
    BaseScope scope;
    // The ids are defined out of order and with gaps of ten, so a position in the listing can
    // never be confused with an id.
    for (int id : {70, 10, 50, 20, 40, 60, 30}) {
        const std::string name = "E" + std::to_string(id);
        scope.define(name, makeVariable(name, id));
    }
    scope.define("NOID", makeVariable("NOID", -1));
    scope.define("TWIN", makeVariable("TWIN", 40));  // takes id 40 from E40
    const auto whole = namesOf(scope.getSymbols());
    // Nine names are defined but seven are listed: NOID has no usable id, and E40 lost its id to
    // TWIN. The order is E10, E20, E30, TWIN, E50, E60, E70.
    ASSERT_EQ(whole.size(), 7u);
    ASSERT_EQ(scope.listedCount(), 7u);
    // Both loops run past the seven entries, so slices that start at or beyond the end are covered
    // too. The expected part is clamped: first 5 with count 4 runs from 5 to 7 and gives E60 and
    // E70.
    for (std::size_t first = 0; first <= 9; ++first) {
        for (std::size_t count = 0; count <= 9; ++count) {
            const std::size_t from = std::min(first, whole.size());
            const std::size_t to = std::min(from + count, whole.size());
            const std::vector<std::string> expected(whole.begin() + from, whole.begin() + to);
            EXPECT_EQ(namesOf(scope.getSymbols(first, count)), expected) << first << "+" << count;
        }
    }
    EXPECT_TRUE(scope.getSymbols(0, SIZE_MAX).size() == whole.size()) << "an unbounded count";
    // With both arguments at the maximum, an end computed as first + count would wrap round, so
    // the start has to be checked against the size by itself.
    EXPECT_TRUE(scope.getSymbols(SIZE_MAX, SIZE_MAX).empty());
}

// A reader from any place, in slices of any size, reads that part of the
// listing, each symbol with the name it is stored under (TWIN's symbol is
// named E40 but stored as TWIN).
TEST(BaseScope, AReaderGoesOnSliceAfterSliceFromWhereItStarts) {
    BaseScope scope;
    for (int id : {70, 10, 50, 20, 40, 60, 30}) {
        const std::string name = "E" + std::to_string(id);
        scope.define(name, makeVariable(name, id));
    }
    scope.define("TWIN", makeVariable("E40", 40));
    const auto whole = namesOf(scope.getSymbols());
    for (std::size_t first = 0; first <= 8; ++first) {
        for (std::size_t slice = 1; slice <= 3; ++slice) {
            BaseScope::ListedReader reader(scope, first);
            std::vector<std::string> read;
            for (int i = 0; i < 9; ++i) {
                for (const auto& entry : reader.next(slice)) {
                    EXPECT_EQ(scope.getSymbol(*entry.name), entry.symbol) << *entry.name;
                    read.push_back(entry.symbol->getName());
                }
            }
            const std::size_t from = std::min(first, whole.size());
            EXPECT_EQ(read, std::vector<std::string>(whole.begin() + from, whole.end()))
                << first << " by " << slice;
        }
    }
}

TEST(BaseScope, PagesOfALongArrayJoinUpToTheListing) {
    auto array = makeVariable("ARR", 1, "Array");
    const auto& elements = array->childScopeToFill();
    // Defined in descending id order: the listing is by id, not by definition.
    for (int i = 1000; i >= 1; --i)
        elements->define(std::to_string(i), makeVariable(std::to_string(i), 100 + i));
    std::vector<std::string> joined;
    for (std::size_t first = 0; first < 1000; first += 100) {
        const auto page = namesOf(elements->getSymbols(first, 100));
        ASSERT_EQ(page.size(), 100u) << first;
        EXPECT_EQ(page.front(), std::to_string(first + 1));
        joined.insert(joined.end(), page.begin(), page.end());
    }
    EXPECT_EQ(joined, namesOf(elements->getSymbols()));
    EXPECT_EQ(namesOf(elements->getSymbols(995, 100)),
              (std::vector<std::string>{"996", "997", "998", "999", "1000"}));
}

TEST(BaseScope, NameLookupGoesOneLevelDown) {
    BaseScope scope;
    auto customer = makeVariable("CUSTOMER", 1, "Object");
    auto address = makeVariable("ADDRESS", 2, "Object");
    address->childScopeToFill()->define("CITY", makeVariable("CITY", 3, "Character"));
    customer->childScopeToFill()->define("ADDRESS", address);
    customer->childScopeToFill()->define("NAME", makeVariable("NAME", 4, "Character"));
    auto other = makeVariable("ZOO", 5, "Object");
    other->childScopeToFill()->define("NAME", makeVariable("NAME", 6, "Character"));
    scope.define("CUSTOMER", customer);
    scope.define("ZOO", other);

    EXPECT_EQ(scope.getByNameAnyWhere("CUSTOMER"), customer);
    EXPECT_EQ(scope.getByNameAnyWhere("ADDRESS"), address);
    // Two children hold NAME: the one under the name that sorts first wins.
    EXPECT_EQ(scope.getByNameAnyWhere("NAME")->getReplayId(), 4);
    EXPECT_EQ(scope.getByNameAnyWhere("CITY"), nullptr);
    EXPECT_FALSE(scope.existLocalScope(std::string("NAME")));
}

TEST(BaseScope, IdLookupIsDepthFirstInNameOrder) {
    BaseScope scope;
    auto first = makeVariable("A", 1, "Array");
    auto deep = makeVariable("1", 2, "Array");
    deep->childScopeToFill()->define("1", makeVariable("DEEP", 99));
    first->childScopeToFill()->define("1", deep);
    auto second = makeVariable("B", 3, "Array");
    second->childScopeToFill()->define("1", makeVariable("SHALLOW", 99));
    scope.define("B", second);
    scope.define("A", first);

    std::shared_ptr<Symbol> found;
    int depth = -1;
    ASSERT_TRUE(scope.findByReplayId(99, found, depth));
    EXPECT_EQ(found->getName(), "DEEP");  // A's subtree is searched before B's
    EXPECT_EQ(depth, 2);
    ASSERT_TRUE(scope.existLocalScope(3, found));
    EXPECT_EQ(found, second);
    EXPECT_FALSE(scope.existLocalScope(1000, found));

    std::shared_ptr<Symbol> untouched;
    EXPECT_TRUE(scope.existLocalScopeRecursive(1, untouched));
    EXPECT_EQ(untouched, nullptr);  // own index: true without a result
    EXPECT_TRUE(scope.existLocalScopeRecursive(2, untouched));
    EXPECT_EQ(untouched, deep);
}

TEST(BaseScope, IdLookupSurvivesVeryDeepNesting) {
    // Deep enough that a recursive walk would exhaust the thread's stack.
    constexpr int kLevels = 200000;
    BaseScope root;
    std::vector<std::shared_ptr<Symbol>> chain{makeVariable("L", 1, "Object")};
    root.define("L", chain.back());
    for (int level = 1; level < kLevels; ++level) {
        auto child = makeVariable("L", level + 1, "Object");
        chain.back()->childScopeToFill()->define("L", child);
        chain.push_back(child);
    }
    std::shared_ptr<Symbol> found;
    int depth = 0;
    ASSERT_TRUE(root.findByReplayId(kLevels, found, depth));
    EXPECT_EQ(found, chain.back());
    EXPECT_EQ(depth, kLevels - 1);
    EXPECT_FALSE(root.existLocalScope(kLevels + 1, found));
    // Unlink while the vector still owns every level, so each is released alone.
    for (auto& symbol : chain) symbol->childScopeToFill()->define("L", nullptr);
    root.define("L", nullptr);
}

}  // namespace
