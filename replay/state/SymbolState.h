#pragma once
// The replayed program's variables at one moment, exactly as applying the
// moments' changes forward from the first one leaves them: one source scope
// per recorded source, one function symbol per (source, function) holding
// that function's locals (shared by all its activations), and the symbols
// the changes created, updated and replaced. See Timeline.h for how it
// moves back and jumps.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/state/StateJournal.h"
#include "replay/timeline/Timeline.h"
#include "symbols/BaseScope.h"
#include "symbols/FunctionSymbol.h"
#include "symbols/Symbol.h"

namespace orvreplay {

// One source scope's compact copy, made for a checkpoint (StateCheckpoint.h)
// and never changed once made, in parts that copies of the same source at
// other moments share while they stay the same: the scope's own part (its
// variables with their members, and its id entries) and each of its
// functions with its locals apart.
struct SourcePart {
    std::string bytes;  // written out, to any depth
};
struct SourceCopy {
    std::string name;
    std::shared_ptr<const SourcePart> own;
    std::vector<std::string> functionNames;                    // in the scope's order
    std::vector<std::shared_ptr<const SourcePart>> functions;  // one per name
};

class SymbolState {
  public:
    using SourceScopes = std::unordered_map<std::string, std::shared_ptr<tableSymbol::BaseScope>>;

    explicit SymbolState(std::shared_ptr<const Timeline> timeline);

    // Makes moment m's source and function current (creating their scope
    // and symbol on first sight) and applies its changes. With a journal,
    // every change first records what it replaces.
    void apply(Moment m, StateJournal* journal);
    // apply, without a journal, for every moment from `first` to `last`:
    // a walk that nothing will undo (the replay without time travel).
    void applyAll(Moment first, Moment last);
    // The two halves of apply, also used on their own by the variable tests:
    // make a source and function current, and apply the rows of one step.
    void selectSourceAndFunction(const std::string& sourceName, const std::string& functionName,
                                 StateJournal* journal);
    void applyChanges(int timelineId, StateJournal* journal);
    // Undoes the journal's newest moment; `current` is the moment the state
    // then stands at.
    void undoLastMoment(StateJournal& journal, Moment current);
    // The state before the first moment: no scopes at all.
    void reset();
    // Makes moment m's source and function current without changing the
    // tree (after an undo or a restore); kBeforeFirstMoment: none.
    void select(Moment m);

    const SourceScopes& sourceScopes() const { return scopes; }
    SourceScopes& mutableSourceScopes() {
        forgetSelectedFrame();
        forgetCopies();
        return scopes;
    }

    // --- which checkpoint copy each source scope still equals, part by
    // part, so that a capture reuses the parts of unchanged sources and
    // functions and a restore rebuilds only the parts that differ.
    // Bookkeeping only: it never changes what the tree holds, hence const
    // (the state's own thread alone calls these).
    struct CopyMatch {
        std::shared_ptr<const SourceCopy> copy;  // empty: no copy known
        bool whole = false;                      // the scope equals the copy
        bool ownSame = false;                    // else: its own part does
        std::vector<bool> functionSame;          // and which functions do
    };
    // What the named source's scope is known to equal: a copy whole or in
    // part (its functions the copy's), or none (its functions changed in
    // number or kind since, or it was never copied).
    CopyMatch copyMatchOf(const std::string& name) const;
    // Puts a scope in place of the named source's, or removes it when empty
    // (a checkpoint's restore).
    void replaceSourceScope(const std::string& name, std::shared_ptr<tableSymbol::BaseScope> scope);
    // The named source's scope, as it stands, equals the copy.
    void markCopied(const std::string& name, std::shared_ptr<const SourceCopy> copy) const;
    const std::shared_ptr<tableSymbol::BaseScope>& currentSourceScope() const {
        return sourceScope;
    }
    const std::shared_ptr<tableSymbol::FunctionSymbol>& currentFunctionSymbol() const {
        return functionSymbol;
    }
    // The function symbol of a moment's source and function in the tree as
    // it stands; empty when that source or function has no symbol.
    std::shared_ptr<tableSymbol::FunctionSymbol> functionOf(Moment m) const;

    const Timeline& timeline() const { return *recording; }

  private:
    static constexpr std::uint32_t kNoFrame = UINT32_MAX;

    void selectFrameOf(Moment m, StateJournal* journal);
    void applyRow(const stackFrameStructDb& row, StateJournal* journal);
    void forgetSelectedFrame() { selectedFrame = kNoFrame; }
    // The current source's scope changes: it no longer equals its copy.
    // Without checkpoints (the replay without time travel) nothing is
    // copied, and touching costs nothing.
    void touchCurrentSource() {
        if (copies.empty() || sourceScope.get() == lastTouched) return;
        copies.erase(sourceScopeName);
        lastTouched = sourceScope.get();
    }
    // Only the current function's locals change.
    void touchCurrentFunction() {
        if (copies.empty() || functionSymbol.get() == lastTouchedFunction) return;
        markFunctionChanged();
        lastTouchedFunction = functionSymbol.get();
    }
    // Only the source's own variables (not its functions) change.
    void touchSourceOwn() {
        if (copies.empty() || sourceScope.get() == lastTouchedOwn) return;
        markOwnChanged();
        lastTouchedOwn = sourceScope.get();
    }
    void markFunctionChanged();
    void markOwnChanged();
    void forgetTouches() const {
        lastTouched = nullptr;
        lastTouchedOwn = nullptr;
        lastTouchedFunction = nullptr;
    }
    void forgetCopies() {
        copies.clear();
        forgetTouches();
    }
    void applyMemberRow(const stackFrameStructDb& row, StateJournal* journal);
    void applyTopLevelRow(const stackFrameStructDb& row, StateJournal* journal);
    // inFunction: the parent lies under the current function's locals.
    bool findParentSymbol(int parentId, std::shared_ptr<tableSymbol::Symbol>& parent, int& depth,
                          bool& inFunction);
    void setValueOf(tableSymbol::Symbol& symbol, const stackFrameStructDb& row) const;
    std::shared_ptr<tableSymbol::Symbol> newVariable(const stackFrameStructDb& row) const;
    // define and rebindReplayId, recording first what they will replace.
    void define(const std::shared_ptr<tableSymbol::BaseScope>& scope, const std::string& name,
                const std::shared_ptr<tableSymbol::Symbol>& symbol, StateJournal* journal);
    void rebind(const std::shared_ptr<tableSymbol::BaseScope>& scope, const std::string& name,
                tableSymbol::Symbol& symbol, int id, StateJournal* journal);

    std::shared_ptr<const Timeline> recording;
    // Storage class and value kind of each text of the variable changes,
    // worked out once instead of at every row.
    std::vector<tableSymbol::Type> storageClassOfText;
    std::vector<tableSymbol::QuenxType> valueKindOfText;

    SourceScopes scopes;
    std::shared_ptr<tableSymbol::BaseScope> sourceScope;
    std::shared_ptr<tableSymbol::FunctionSymbol> functionSymbol;
    // The timeline frame whose source and function are current, until an
    // undo, a restore or another selection: most moments run in the frame of
    // the one before, and selecting it again by name cost as much as the
    // rest of a forward walk.
    std::uint32_t selectedFrame = kNoFrame;
    // Where the last look-up of a step's rows ended: a forward walk asks for
    // the next steps, found from there in a few probes rather than by a
    // search of every step with rows.
    std::size_t changesHint = 0;

    // The names of sourceScope's source and of functionSymbol's function.
    std::string sourceScopeName;
    std::string functionScopeName;
    struct Copied {
        // The scope the copy was made of or restored to.
        std::shared_ptr<tableSymbol::BaseScope> scope;
        std::shared_ptr<const SourceCopy> copy;
        bool ownSame = true;
        std::vector<bool> functionSame;  // by function of the copy
        bool whole = true;               // all the same
    };
    // By source name; an entry holds while that source's functions stay
    // those of the copy, and tells which parts still equal it.
    mutable std::unordered_map<std::string, Copied> copies;
    // The scope (whole, or its own part) and the function touched last since
    // the last markCopied: touching them again needs no look-up (most
    // moments continue in the frame of the one before).
    mutable const tableSymbol::BaseScope* lastTouched = nullptr;
    mutable const tableSymbol::BaseScope* lastTouchedOwn = nullptr;
    mutable const tableSymbol::BaseScope* lastTouchedFunction = nullptr;
};

}  // namespace orvreplay
