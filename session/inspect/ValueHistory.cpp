/*
 * Lists the changes of one recorded variable as protocol variables, one entry per change. A full
 * expansion and a page both end in the same loop, which asks the index for the value held at each
 * change and shows its text. For an array or object the loop moves a scratch state to the change
 * and deep-copies the symbol there. The copy is what the entry's reference lists, so it stays as
 * it was when the state moves on to the next change.
 */
#include "session/inspect/ValueHistory.h"

#include <algorithm>

#include "replay/timeline/TimestampText.h"
#include "symbols/BaseScope.h"

namespace brisel::debug {

namespace {

using orvreplay::Moment;
using tableSymbol::BaseScope;
using tableSymbol::Symbol;

// As deep as the replay nests elements and members (SymbolState).
constexpr int kMaxCopyDepth = 1000;

// A copy of the symbol and everything under it, which no replay moves.
std::shared_ptr<Symbol> copyOf(const Symbol& symbol, int depth) {
    auto copy = std::make_shared<Symbol>(symbol.getName(), symbol.getType());
    copy->setValue(symbol.getValue());
    copy->setQuenxType(symbol.getQuenxType());
    copy->setReplayId(symbol.getReplayId());
    // At the limit the symbol keeps its own value, type and id but loses what lies under it, which
    // bounds the recursion.
    if (depth >= kMaxCopyDepth) return copy;
    const BaseScope& from = symbol.childScope();
    // A symbol with nothing under it returns before a child scope is requested for the copy.
    if (from.symbolEntries().empty() && from.idEntries(false).empty() &&
        from.idEntries(true).empty())
        return copy;
    const auto& to = copy->childScopeToFill();
    for (const auto& [name, child] : from.symbolEntries()) {
        if (child) to->putSymbolEntry(name, copyOf(*child, depth + 1));
    }
    // The ids sit in two groups told apart by the flag, and both must be carried over for lookups
    // by id to work in the copy.
    for (const bool later : {false, true}) {
        for (const auto& [id, name] : from.idEntries(later)) to->putIdEntry(id, later, name);
    }
    return copy;
}

}  // namespace

std::string changeCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " change" : " changes");
}

// The container owns its list of changes and shares the index and the states, so both live at
// least as long as it does.
HistoryContainerReplay::HistoryContainerReplay(int variableId, std::vector<Moment> changes,
                                               std::shared_ptr<const orvreplay::ValueChanges> index,
                                               std::shared_ptr<orvreplay::BreakpointHits> states)
    : variableId(variableId),
      changes(std::move(changes)),
      index(std::move(index)),
      states(std::move(states)) {}

void HistoryContainerReplay::expand(VariableFactory& factory) { list(factory, 0, changes.size()); }

void HistoryContainerReplay::expandPage(VariableFactory& factory, const VariablesPage& page) {
    expandIndexedPage(page,
                      [&](std::size_t first, std::size_t count) { list(factory, first, count); });
}

// The number zero-padded to the width of the count, so that the names
// sort in timeline order as texts too ("007" of 120), as clients that
// sort children by name show them.
std::string HistoryContainerReplay::entryNumber(std::size_t i) const {
    const std::string number = std::to_string(i + 1);
    const std::size_t width = std::to_string(changes.size()).size();
    // The comparison guards the unsigned subtraction, which would wrap if the number were longer
    // than the width.
    return std::string(width > number.size() ? width - number.size() : 0, '0') + number;
}

std::string HistoryContainerReplay::entryName(std::size_t i) const {
    const orvreplay::Timeline& timeline = states->recording();
    const Moment m = changes[i];
    return entryNumber(i) + ": " + orvreplay::timestampText(timeline.timestamp(m)) + " " +
           std::string(timeline.text(timeline.sourceName(m))) + ":" +
           std::to_string(timeline.line(m));
}

// One state walks forward through the page's arrays and objects.
void HistoryContainerReplay::list(VariableFactory& factory, std::size_t first, std::size_t count) {
    beginListing();
    // The old listing is already cleared, so a page starting past the end comes out empty.
    if (first >= changes.size()) return;
    // Clamping against what remains avoids overflow in first + count: with 120 changes, first 100
    // and count 50 give min(50, 20), so end is 120.
    const std::size_t end = first + std::min(count, changes.size() - first);
    // Stays empty until the first array or object, so a page of plain values makes no scratch
    // state.
    std::optional<orvreplay::ScratchState> state;
    for (std::size_t i = first; i < end; ++i) {
        const orvreplay::HeldValue held = index->valueAt(variableId, changes[i]);
        const auto kind = tableSymbol::quenxTypeFromText(held.kind);
        if (kind == tableSymbol::Array || kind == tableSymbol::Object) {
            // When the symbol isn't found at that moment, the entry falls through to the plain
            // text below.
            if (const auto value = frozenValueAt(state, changes[i])) {
                // The copy belongs to no stack frame, and no path is passed because none names a
                // past value.
                vscode_debug::Variable variable = factory.createOnDemandVariable(nullptr, value);
                variable.name = entryName(i);
                variable.type = std::string(1, tableSymbol::quenxTypeLetter(kind));
                add(std::move(variable));
                continue;
            }
        }
        vscode_debug::Variable variable(entryName(i), held.text, 0);
        variable.type = std::string(1, tableSymbol::quenxTypeLetter(kind));
        add(std::move(variable));
    }
}

std::shared_ptr<ObjectValue> HistoryContainerReplay::frozenValueAt(
    std::optional<orvreplay::ScratchState>& state, Moment moment) const {
    if (!state) states->makeScratch(state);
    state->moveTo(moment);
    // Looked up again after each move, by id, and copied before the next move can change it.
    const auto symbol = state->symbolById(variableId);
    if (!symbol) return nullptr;
    return ObjectValue::createBySymbol(copyOf(*symbol, 0));
}

}  // namespace brisel::debug
