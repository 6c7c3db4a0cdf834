/*
 * Builds the undo log in two queues: entries holds the records, and moments marks where each
 * moment's records begin. Recorders append at the back, undoing takes from the back, and
 * forgetting takes from the front. Marks use absolute positions, so trimming the front leaves them
 * valid.
 */
#include "replay/state/StateJournal.h"

namespace orvreplay {

void StateJournal::beginMoment(Moment m) {
    moments.push_back(MomentMark{m, dropped + entries.size()});
}

void StateJournal::sourceScopeAdded(const std::string& name) {
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::SourceScopeAdded;
    entry.text = name;
    entries.push_back(std::move(entry));
}

void StateJournal::symbolEntry(const std::shared_ptr<tableSymbol::BaseScope>& scope,
                               const std::string& name) {
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::SymbolEntry;
    entry.scope = scope;
    entry.text = name;
    // Holding the pointer keeps a replaced symbol alive until this record goes.
    entry.symbol = scope->getSymbol(name);
    entries.push_back(std::move(entry));
}

void StateJournal::idEntry(const std::shared_ptr<tableSymbol::BaseScope>& scope, int id,
                           bool later) {
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::IdEntry;
    entry.scope = scope;
    entry.id = id;
    entry.later = later;
    // Without an entry, present stays false, which tells absence from an empty name.
    if (auto name = scope->idEntry(id, later)) {
        entry.present = true;
        entry.text = std::move(*name);
    }
    entries.push_back(std::move(entry));
}

// The symbol is updated in place, so its fields are copied; the pointer alone would show the new
// values.
void StateJournal::symbolFields(const std::shared_ptr<tableSymbol::Symbol>& symbol) {
    JournalEntry entry;
    entry.kind = JournalEntry::Kind::SymbolFields;
    entry.symbol = symbol;
    entry.id = symbol->getReplayId();
    entry.valueKind = symbol->getQuenxType();
    // A value left where it was recorded stays there: kept, not read.
    entry.deferred = symbol->deferredValue();
    if (!entry.deferred) entry.text = symbol->getValue();
    entries.push_back(std::move(entry));
}

void StateJournal::forgetBefore(Moment m) {
    while (!moments.empty() && moments.front().moment < m) {
        moments.pop_front();
        // With marks at 0 and 3 of five entries, forgetting the first drops three; the second then
        // starts at 3 - 3 = 0.
        const std::size_t keepFrom =
            moments.empty() ? dropped + entries.size() : moments.front().firstEntry;
        while (dropped < keepFrom) {
            entries.pop_front();
            ++dropped;
        }
    }
}

void StateJournal::clear() {
    dropped += entries.size();
    entries.clear();
    moments.clear();
}

}  // namespace orvreplay
