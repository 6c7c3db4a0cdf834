// Completions in the debug console: where the word typed lies, counted as
// the client counts, and what a frame offers for it.

#include <gtest/gtest.h>

#include "session/inspect/Completions.h"
#include "symbols/BaseScope.h"
#include "symbols/SymbolProvider.h"

namespace {

using brisel::debug::CompletionSpot;
using brisel::debug::completionSpotOf;
using tableSymbol::Symbol;

// Flattens the four fields into one string, so a single comparison checks the whole spot and a
// failure prints it. For "cust:na" with the cursor at column 8 it gives "cust|na|6+2".
std::string spotText(const CompletionSpot& spot) {
    return spot.owner + "|" + spot.word + "|" + std::to_string(spot.start) + "+" +
           std::to_string(spot.length);
}

// Hands the one flag to both counting parameters, so a case counts lines and columns from the same
// base. An invalid_argument comes back as its message, which lets good spots and errors share one
// table. An exception of another type still escapes and fails the test.
std::string spotOrError(const std::string& text, int line, int column, bool from1 = true) {
    try {
        return spotText(completionSpotOf(text, line, column, from1, from1));
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

TEST(CompletionSpot, TheWordBeforeTheCursorAndWhatItBelongsTo) {
    struct Case {
        const char* text;
        // A line of 0 is accepted even when counting starts at 1, and stands here for the only
        // line of a one-line text. A line of -2 is refused.
        int line;
        int column;
        bool from1;
        const char* expected;  // owner|word|start+length, or the error
    } cases[] = {
        {"tot", 0, 4, true, "|tot|1+3"},
        {"tot", 0, 3, false, "|tot|0+3"},
        {"x + tot", 0, 8, true, "|tot|5+3"},
        {"tot", 0, 3, true, "|to|1+2"},  // the cursor inside the word
        {"", 0, 1, true, "||1+0"},
        {"a + ", 0, 5, true, "||5+0"},
        {"cust:na", 0, 8, true, "cust|na|6+2"},
        {"cust:", 0, 6, true, "cust||6+0"},
        {"? cust:addr:ci", 0, 15, true, "cust:addr|ci|13+2"},
        {"::na", 0, 5, true, ":|na|3+2"},
        {"(:na", 0, 5, true, "|na|3+2"},
        // an owner with elements: whole bracketed indexes, whatever is inside
        {"aItems[i + 1]:na", 0, 17, true, "aItems[i + 1]|na|15+2"},
        {"LEN(m[a[1]]:x", 0, 14, true, "m[a[1]]|x|13+1"},
        {"a[2]:b:c", 0, 9, true, "a[2]:b|c|8+1"},
        {"a]:x", 0, 5, true, "|x|4+1"},  // a bracket closed that never opened
        {"a[:x", 0, 5, true, "|x|4+1"},  // one left open
        // UTF-16 code units: "é" is one, "😀" two, whatever their UTF-8 bytes.
        {"\"é\" + to", 0, 9, true, "|to|7+2"},
        {"\"😀\"+to", 0, 8, true, "|to|6+2"},
        {"first\nsecond se", 2, 10, true, "|se|8+2"},
        {"first\nsecond se", 1, 9, false, "|se|7+2"},
        {"tot", 0, 5, true, "arguments.column is past the end of its line"},
        {"tot", 0, 0, true, "arguments.column is before the start of its line"},
        {"tot", 0, -1, false, "arguments.column is before the start of its line"},
        {"one\ntwo", 3, 1, true, "arguments.line is past the end of the text"},
        {"tot", -2, 1, true, "arguments.line is before the first line"},
    };
    // The start is expected in the same base as the column: "tot" starts at 1 when counting from 1
    // and at 0 otherwise. In the emoji case the quote, the two units of the emoji, the second
    // quote and the plus take columns 1 to 5, so "to" starts at 6. Counting UTF-8 bytes would give
    // 8.
    for (const Case& c : cases)
        EXPECT_EQ(spotOrError(c.text, c.line, c.column, c.from1), c.expected) << c.text;
}

// The symbols of one frame: locals and statics by storage class, found by
// name as a watch finds them.
class FrameSymbols : public orvreplay::SymbolProvider {
  public:
    // Keeps the order in which the symbols were added, which the expected labels rely on within
    // one storage class. The frame level is ignored, since there is only one frame.
    std::vector<std::shared_ptr<Symbol>> getSymbols(tableSymbol::Type type, int) override {
        std::vector<std::shared_ptr<Symbol>> result;
        for (const auto& symbol : symbols)
            if (symbol->getType() == type) result.push_back(symbol);
        return result;
    }
    std::shared_ptr<Symbol> evalExpression(std::string) override { return nullptr; }
    std::shared_ptr<Symbol> evalExpressionInFrame(std::string name, int,
                                                  const std::string&) override {
        // The comparison is exact and the first match wins, so "TOTAL" gives the local, added
        // before the public one, and "total" would find nothing here.
        for (const auto& symbol : symbols)
            if (symbol->getName() == name) return symbol;
        return nullptr;
    }

    std::shared_ptr<Symbol> add(const std::string& name, tableSymbol::Type type,
                                const std::string& kind) {
        auto symbol = std::make_shared<Symbol>(name, type);
        symbol->setQuenxType(kind);
        // The size is read before the push, so ids run from 1 in the order of adding: TOTAL is 1,
        // TAX is 2, the second TOTAL is 3.
        symbol->setReplayId(static_cast<int>(symbols.size()) + 1);
        symbols.push_back(symbol);
        return symbol;
    }
    std::vector<std::shared_ptr<Symbol>> symbols;
};

TEST(Completions, NamesOfTheFrameMembersAfterAnAccessPathAndHistory) {
    FrameSymbols provider;
    provider.add("TOTAL", tableSymbol::Local, "Numeric");
    provider.add("TAX", tableSymbol::Static, "Numeric");
    provider.add("TOTAL", tableSymbol::Public, "Numeric");  // the same name, offered once
    provider.add("HITS", tableSymbol::Private, "Numeric");
    auto customer = provider.add("CUST", tableSymbol::Local, "Object");
    for (const char* member : {"NAME", "NUMBER", "CITY"}) {
        auto symbol = std::make_shared<Symbol>(member, tableSymbol::Local);
        // Ids from 10 up keep the members clear of the ids 1 to 6 that add gives in this test.
        symbol->setReplayId(static_cast<int>(customer->getChildrensCount()) + 10);
        customer->childScopeToFill()->define(member, symbol);
    }
    auto list = provider.add("LIST", tableSymbol::Local, "Array");
    list->childScopeToFill()->define("[1]", std::make_shared<Symbol>("[1]", tableSymbol::Local));
    // Only the second element is an object, so QTY can be offered only if the index really selects
    // [2], also when it is computed as 1 + 1.
    auto line = std::make_shared<Symbol>("[2]", tableSymbol::Local);
    line->setQuenxType("Object");
    auto quantity = std::make_shared<Symbol>("QTY", tableSymbol::Local);
    quantity->setReplayId(30);
    line->childScopeToFill()->define("QTY", quantity);
    list->childScopeToFill()->define("[2]", line);
    orvreplay::ReplayStackFrame frame(3, "MAIN", "MAIN.QX", 1, 1);
    // The frame takes a plain pointer, so the provider is declared first and outlives it.
    frame.setEmulator(&provider);
    frame.setFrameLevel(1);
    struct Case {
        const char* text;
        // Labels are compared in order. Storage classes come one after another, not in order of
        // adding: TAX was added second but follows LIST, because locals precede statics. The
        // built-in history( comes last, and it too must match the typed prefix, whose case does
        // not matter.
        std::vector<std::string> labels;
    } cases[] = {
        {"t", {"TOTAL", "TAX"}},
        {"TOT", {"TOTAL"}},
        {"h", {"HITS", "history("}},
        {"", {"TOTAL", "CUST", "LIST", "TAX", "HITS", "history("}},
        {"cust:n", {"NAME", "NUMBER"}},
        {"Cust:", {"NAME", "NUMBER", "CITY"}},
        {"list:", {}},          // an array has no members
        {"nobody:", {}},        // a watch finds nothing
        {"total:", {}},         // nor members of a plain value
        {"list[2]:", {"QTY"}},  // after any access path to an object
        {"list[1 + 1]:q", {"QTY"}},
        {"list[9]:", {}},  // past the end
        {"zz", {}},
    };
    for (const Case& c : cases) {
        // The cursor goes just after the last character, so "cust:n" with its 6 characters gives
        // column 7. The byte count serves as a column only because these texts are ASCII.
        const CompletionSpot spot = completionSpotOf(
            c.text, 0, static_cast<int>(std::string(c.text).size()) + 1, true, true);
        std::vector<std::string> labels;
        for (const auto& item : brisel::debug::completionsAt(frame, spot)) {
            labels.push_back(item.label);
            // An item replaces just the typed word, not its owner: for "cust:n" it covers start 6
            // and length 1, leaving "cust:" in place.
            EXPECT_EQ(item.start, spot.start) << c.text;
            EXPECT_EQ(item.length, spot.length) << c.text;
        }
        EXPECT_EQ(labels, c.labels) << c.text;
    }
}

}  // namespace
