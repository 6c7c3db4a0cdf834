/*
 * Renders a positioned state through one template that writes to a sink, which either folds the
 * bytes into a hash or appends them to a string. Both results come from the same sequence of
 * writes, so equal texts give equal digests. Control starts in state(), which writes the position,
 * the sources, the current function and the watches; for each source, tree() pops tasks from a
 * stack onto which the scope and symbol steps push what comes next. The order of the pushes
 * therefore decides the order of the output. The state must not change meanwhile, since the tasks
 * hold plain pointers into it.
 */
#include "fuzz/support/StateRendering.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzProcess.h"
#include "symbols/BaseScope.h"
#include "symbols/FunctionSymbol.h"
#include "symbols/Symbol.h"

namespace qxfuzz {
namespace {

using tableSymbol::BaseScope;
using tableSymbol::Symbol;

// More symbols than any recording the generator makes can hold: a tree that
// big is a tree with a cycle.
constexpr std::size_t kMostRenderedSymbols = 4'000'000;

// An FNV-1a hash, taken byte by byte, so the result depends on the bytes alone and not on how they
// are split between calls: "ab" in one call equals "a" and then "b".
class DigestSink {
  public:
    void add(std::string_view bytes) {
        // Without the cast, a negative char would be sign-extended and flip the upper bits of the
        // hash as well.
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    std::uint64_t value() const { return hash; }

  private:
    std::uint64_t hash = 14695981039346656037ull;
};

class TextSink {
  public:
    void add(std::string_view bytes) { text.append(bytes); }
    std::string text;
};

// Writes the rendering into the sink. Texts are written with their length,
// so no recorded name or value can pass for the structure around it.
template <typename Sink>
class Renderer {
  public:
    explicit Renderer(Sink& out) : out(out) {}

    void state(const orvreplay::PositionedState& positioned,
               const std::vector<std::string>& watched) {
        const orvreplay::SymbolState& symbols = positioned.symbols();
        // Each line at depth 0 or deeper begins with its newline, so the text opens with an empty
        // line and position 5 stands on the second one as "0 at 5".
        number("at", positioned.position(), 0);
        // In name order, without copying the map (nor counting references).
        std::vector<const SourceScopes::value_type*> sorted;
        sorted.reserve(symbols.sourceScopes().size());
        for (const auto& entry : symbols.sourceScopes()) sorted.push_back(&entry);
        // Sorting makes the rendering independent of the order in which the map yields its
        // entries; its keys are unique, so there are no ties.
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : sorted) {
            line(0, "source");
            text(entry->first);
            // This compares the pointers, so only the very scope object that is current gets the
            // mark, not another with equal content.
            if (entry->second == symbols.currentSourceScope()) out.add(" current");
            tree(*entry->second, 1);
        }
        const auto& function = symbols.currentFunctionSymbol();
        line(0, "function");
        text(function ? function->getName() : std::string("-"));
        for (const std::string& name : watched) watch(symbols, name);
        out.add("\n");
    }

  private:
    using SourceScopes = orvreplay::SymbolState::SourceScopes;
    enum class Kind { Scope, Symbol, Ids, Locals };
    // One step of the walk. Scope and Ids use the scope pointer, Symbol uses the symbol and its
    // key in the map, and Locals needs the depth alone; the unused pointers stay null.
    struct Task {
        Kind kind;
        const BaseScope* scope;
        const Symbol* symbol;
        const std::string* name;
        int depth;
    };

    void tree(const BaseScope& root, int depth) {
        work.push_back({Kind::Scope, &root, nullptr, nullptr, depth});
        while (!work.empty()) {
            // Copied before the pop, because the steps below push onto the same vector and may
            // move its storage.
            const Task task = work.back();
            work.pop_back();
            switch (task.kind) {
                case Kind::Scope:
                    scope(*task.scope, task.depth);
                    break;
                case Kind::Symbol:
                    symbol(*task.symbol, *task.name, task.depth);
                    break;
                case Kind::Ids:
                    ids(*task.scope, task.depth);
                    break;
                case Kind::Locals:
                    line(task.depth, "locals");
                    break;
            }
        }
    }

    // The entries in name order, then the id indexes (pushed first: a stack).
    void scope(const BaseScope& scope, int depth) {
        work.push_back({Kind::Ids, &scope, nullptr, nullptr, depth});
        const auto& entries = scope.symbolEntries();
        // Pushed in reverse, so that entries a and b pop as a, then everything beneath a, then b,
        // and the ids last.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            work.push_back({Kind::Symbol, nullptr, it->second.get(), &it->first, depth});
    }

    void symbol(const Symbol& symbol, const std::string& key, int depth) {
        // The count runs on over all sources of one state. A cycle would otherwise keep the walk
        // going without end.
        require(++rendered <= kMostRenderedSymbols, "the symbol tree is too large: it has a cycle");
        line(depth, "[");
        text(key);
        out.add("] ");
        text(symbol.getName());
        number(" type", static_cast<long long>(symbol.getType()), -1);
        number(" kind", static_cast<long long>(symbol.getQuenxType()), -1);
        number(" id", symbol.getReplayId(), -1);
        out.add(" value ");
        text(symbol.getValue());
        // Children first, then the locals of a function (pushed in reverse).
        if (symbol.getType() == tableSymbol::Function) {
            // The cast relies on the type: a symbol that reports Function has to be a
            // FunctionSymbol. Its own scope holds the locals and is walked apart from the child
            // scope.
            const auto& function = static_cast<const tableSymbol::FunctionSymbol&>(symbol);
            work.push_back({Kind::Scope, &static_cast<const BaseScope&>(function), nullptr, nullptr,
                            depth + 1});
            work.push_back({Kind::Locals, nullptr, nullptr, nullptr, depth});
        }
        // Pushed last and so popped first: the children come out before the "locals" line and the
        // locals themselves.
        work.push_back({Kind::Scope, &symbol.childScope(), nullptr, nullptr, depth + 1});
    }

    void ids(const BaseScope& scope, int depth) {
        // The two indexes get different labels, so an id that moves from one to the other changes
        // the rendering.
        for (const bool later : {false, true}) {
            for (const auto& [id, name] : scope.idEntries(later)) {
                number(later ? "later" : "id", id, depth);
                out.add(" -> ");
                text(name);
            }
        }
    }

    void watch(const orvreplay::SymbolState& symbols, const std::string& name) {
        std::shared_ptr<Symbol> found;
        // The current function is searched first; the source scope is asked when there is no
        // function or the function finds nothing.
        if (symbols.currentFunctionSymbol())
            found = symbols.currentFunctionSymbol()->getByNameAnyWhere(name);
        if (!found && symbols.currentSourceScope())
            found = symbols.currentSourceScope()->getByNameAnyWhere(name);
        line(0, "watch");
        text(name);
        if (!found) {
            // Written without a length, so a missing variable differs from one whose value is the
            // text NIL, which appears as "3:NIL".
            out.add(" NIL");
            return;
        }
        out.add(" = ");
        text(found->getValue());
        // The replay id tells apart two symbols that share a name and a value, so finding the
        // wrong one still shows.
        number(" #", found->getReplayId(), -1);
    }

    // A new line at the depth (depth -1: on the same line).
    void line(int depth, std::string_view label) {
        // The depth is written as a number instead of an indent, so lines stay short however deep
        // the tree goes.
        if (depth >= 0) {
            out.add("\n");
            decimal(depth);
            out.add(" ");
        }
        out.add(label);
    }
    void number(std::string_view label, long long value, int depth) {
        line(depth, label);
        out.add(" ");
        decimal(value);
    }
    // "ab" becomes " 2:ab" and an empty text " 0:". A newline inside a value is kept as it is, so
    // one entry can span several lines of the text.
    void text(const std::string& value) {
        out.add(" ");
        decimal(static_cast<long long>(value.size()));
        out.add(":");
        out.add(value);
    }
    // Written in place: a digest of a large tree would otherwise allocate a
    // string for every number in it.
    void decimal(long long value) {
        // The longest long long takes 20 characters with its sign, so the conversion always fits
        // and its error code needs no look.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    Sink& out;
    std::vector<Task> work;
    std::size_t rendered = 0;
};

}  // namespace

std::uint64_t stateDigest(const orvreplay::PositionedState& state,
                          const std::vector<std::string>& watched) {
    DigestSink sink;
    Renderer<DigestSink>(sink).state(state, watched);
    return sink.value();
}

std::string stateText(const orvreplay::PositionedState& state,
                      const std::vector<std::string>& watched) {
    TextSink sink;
    Renderer<TextSink>(sink).state(state, watched);
    return sink.text;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream left(expected), right(actual);
    std::string a, b;
    for (int number = 1;; ++number) {
        // Both sides are read before either result is tested, which keeps them on the same line
        // number.
        const bool moreLeft = static_cast<bool>(std::getline(left, a));
        const bool moreRight = static_cast<bool>(std::getline(right, b));
        if (!moreLeft && !moreRight) return "no difference";
        if (!moreLeft || !moreRight || a != b) {
            return "line " + std::to_string(number) + ": expected \"" + (moreLeft ? a : "<end>") +
                   "\", got \"" + (moreRight ? b : "<end>") + "\"";
        }
    }
}

}  // namespace qxfuzz
