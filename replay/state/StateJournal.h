#pragma once
// What each applied change replaced, moment by moment, so that the symbol
// state steps back by undoing its last moments instead of replaying from a
// checkpoint. Every record is taken just before the change it describes;
// undoing a moment puts its records back in reverse order.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "replay/timeline/Timeline.h"
#include "symbols/BaseScope.h"
#include "symbols/Symbol.h"

namespace orvreplay {

struct JournalEntry {
    enum class Kind : std::uint8_t {
        SourceScopeAdded,  // text: the source name
        SymbolEntry,       // scope, text: the name, symbol: what the entry held (empty: none)
        IdEntry,           // scope, id, later, present/text: what the id entry held
        SymbolFields,      // symbol, id: replay id, kind, text or deferred: value
    };
    Kind kind = Kind::SourceScopeAdded;
    bool later = false;
    bool present = false;
    tableSymbol::QuenxType valueKind = tableSymbol::Undefined;
    int id = 0;
    std::shared_ptr<tableSymbol::BaseScope> scope;
    std::shared_ptr<tableSymbol::Symbol> symbol;
    std::string text;
    std::shared_ptr<const textutil::DeferredText> deferred;  // a value left where it was recorded
};

class StateJournal {
  public:
    // Starts the records of one applied moment (moments come in order).
    void beginMoment(Moment m);

    void sourceScopeAdded(const std::string& name);
    void symbolEntry(const std::shared_ptr<tableSymbol::BaseScope>& scope, const std::string& name);
    void idEntry(const std::shared_ptr<tableSymbol::BaseScope>& scope, int id, bool later);
    void symbolFields(const std::shared_ptr<tableSymbol::Symbol>& symbol);

    bool empty() const { return moments.empty(); }
    // The oldest and the newest moment the journal can undo.
    Moment firstMoment() const { return moments.front().moment; }
    Moment lastMoment() const { return moments.back().moment; }
    // Hands the records of the newest moment to undo, newest first, and
    // forgets them.
    template <typename Undo>
    void undoLastMoment(Undo&& undo) {
        const std::size_t first = moments.back().firstEntry - dropped;
        while (entries.size() > first) {
            undo(entries.back());
            entries.pop_back();
        }
        moments.pop_back();
    }
    // Forgets the records of the moments before m, oldest first: they can no
    // longer be undone.
    void forgetBefore(Moment m);
    void clear();

  private:
    struct MomentMark {
        Moment moment;
        std::size_t firstEntry;  // counted from the first entry ever recorded
    };
    std::deque<JournalEntry> entries;
    std::deque<MomentMark> moments;
    std::size_t dropped = 0;  // entries forgotten from the front
};

}  // namespace orvreplay
