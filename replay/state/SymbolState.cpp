// Applying a moment to the symbol tree, and undoing it. The rules are those
// the replay has always followed: a variable of its own is updated in place
// when its scope already holds its name (its storage class and listing
// position stay those of the first definition), an element or member is
// always a new symbol in the child scope of its parent, found by the
// parent's current replay id in the current function, then the current
// source; a parent that cannot be found drops the row.

#include "replay/state/SymbolState.h"

#include <algorithm>

namespace orvreplay {

using tableSymbol::BaseScope;
using tableSymbol::FunctionSymbol;
using tableSymbol::Symbol;

namespace {

// Deepest nesting of elements and members kept. Real programs nest a few
// levels; a recording whose parent ids chain further is damaged, and an
// unbounded chain would make every later walk and the final release of the
// tree recurse without limit.
constexpr int kMaxMemberDepth = 1000;

}  // namespace

SymbolState::SymbolState(std::shared_ptr<const Timeline> timeline)
    : recording(std::move(timeline)) {
    const VariableCache& changes = recording->changes();
    for (TextId id = 0; id < changes.distinctTextCount(); ++id) {
        const std::string text(changes.text(id));
        storageClassOfText.push_back(tableSymbol::typeFromSQLite(text));
        valueKindOfText.push_back(tableSymbol::quenxTypeFromText(text));
    }
}

void SymbolState::reset() {
    forgetSelectedFrame();
    forgetCopies();
    scopes.clear();
    sourceScope.reset();
    functionSymbol.reset();
}

void SymbolState::apply(Moment m, StateJournal* journal) {
    if (journal != nullptr) journal->beginMoment(m);
    selectFrameOf(m, journal);
    applyChanges(recording->timelineId(m), journal);
}

void SymbolState::applyAll(Moment first, Moment last) {
    // The same steps as apply, in one loop: a forward walk runs it for every
    // moment, most of which change nothing. The frame is compared here and
    // not only in selectFrameOf: calling apply per moment cost the walk to a
    // stop near the end of a million steps a third more instructions.
    const VariableCache& changes = recording->changes();
    for (Moment m = first; m <= last; ++m) {
        if (recording->frame(m) != selectedFrame) selectFrameOf(m, nullptr);
        for (const stackFrameStructDb& row : changes.rowsAt(recording->timelineId(m), changesHint))
            applyRow(row, nullptr);
    }
}

void SymbolState::selectFrameOf(Moment m, StateJournal* journal) {
    // Selecting the frame's names again would find what is current and
    // change nothing: a row never replaces a symbol of a source's scope (a
    // top-level row updates a name the scope holds in place, a member row
    // replaces within its parent's child scope only), so only a selection,
    // an undo or a restore changes where the names lead.
    const std::uint32_t frame = recording->frame(m);
    if (frame == selectedFrame) return;
    selectSourceAndFunction(std::string(recording->text(recording->sourceName(m))),
                            std::string(recording->text(recording->functionName(m))), journal);
    selectedFrame = frame;
}

void SymbolState::applyChanges(int timelineId, StateJournal* journal) {
    // The rows never change after the load, so they are read in place.
    for (const stackFrameStructDb& row : recording->changes().rowsAt(timelineId, changesHint))
        applyRow(row, journal);
}

void SymbolState::applyRow(const stackFrameStructDb& row, StateJournal* journal) {
    if (row.isMember()) {
        applyMemberRow(row, journal);
    } else {
        applyTopLevelRow(row, journal);
    }
}

void SymbolState::selectSourceAndFunction(const std::string& sourceName,
                                          const std::string& functionName, StateJournal* journal) {
    forgetSelectedFrame();
    auto& scope = scopes[sourceName];
    if (sourceScopeName != sourceName) sourceScopeName = sourceName;
    if (!scope) {
        if (journal != nullptr) journal->sourceScopeAdded(sourceName);
        scope = std::make_shared<BaseScope>();
        sourceScope = scope;
        touchCurrentSource();
    }
    sourceScope = scope;
    std::shared_ptr<FunctionSymbol> function;
    if (scope->existLocalScope(functionName))
        function = FunctionSymbol::fromSymbol(scope->getSymbol(functionName));
    if (!function) {
        touchCurrentSource();
        // Also when a source-level variable took the function's name: the
        // function must own its scope, so it takes the name back.
        function = std::make_shared<FunctionSymbol>(functionName);
        define(scope, functionName, function, journal);
    }
    functionSymbol = std::move(function);
    functionScopeName = functionName;
}

void SymbolState::select(Moment m) {
    forgetSelectedFrame();
    sourceScope.reset();
    functionSymbol.reset();
    if (!recording->contains(m)) return;
    const auto scope = scopes.find(std::string(recording->text(recording->sourceName(m))));
    if (scope == scopes.end()) return;
    sourceScope = scope->second;
    sourceScopeName = scope->first;
    functionSymbol = functionOf(m);
    functionScopeName = std::string(recording->text(recording->functionName(m)));
}

std::shared_ptr<FunctionSymbol> SymbolState::functionOf(Moment m) const {
    if (!recording->contains(m)) return nullptr;
    const auto scope = scopes.find(std::string(recording->text(recording->sourceName(m))));
    if (scope == scopes.end() || !scope->second) return nullptr;
    return FunctionSymbol::fromSymbol(
        scope->second->getSymbol(std::string(recording->text(recording->functionName(m)))));
}

void SymbolState::setValueOf(Symbol& symbol, const stackFrameStructDb& row) const {
    const VariableCache& changes = recording->changes();
    // A long text stays where it was recorded until someone reads it.
    if (row.valueAsString.deferred()) {
        symbol.setValue(changes.deferredValue(row.valueAsString));
    } else {
        symbol.setValue(changes.valueText(row));
    }
}

std::shared_ptr<Symbol> SymbolState::newVariable(const stackFrameStructDb& row) const {
    auto symbol = std::make_shared<Symbol>(std::string(recording->changes().text(row.name)),
                                           storageClassOfText[row.modifier]);
    symbol->setQuenxType(valueKindOfText[row.type]);
    symbol->setReplayId(row.variableId);
    setValueOf(*symbol, row);
    return symbol;
}

bool SymbolState::findParentSymbol(int parentId, std::shared_ptr<Symbol>& parent, int& depth,
                                   bool& inFunction) {
    // Locals first; then the source scope, where the parents of static,
    // private and public arrays and objects live.
    inFunction = functionSymbol && functionSymbol->findByReplayId(parentId, parent, depth);
    if (inFunction) return true;
    return sourceScope && sourceScope->findByReplayId(parentId, parent, depth);
}

void SymbolState::applyMemberRow(const stackFrameStructDb& row, StateJournal* journal) {
    std::shared_ptr<Symbol> parent;
    int parentDepth = 0;
    bool inFunction = false;
    if (!findParentSymbol(row.parentId, parent, parentDepth, inFunction)) return;
    if (parentDepth + 1 > kMaxMemberDepth) return;
    // A parent found from the source scope may lie under any of its
    // entries, a function's too.
    if (inFunction) {
        touchCurrentFunction();
    } else {
        touchCurrentSource();
    }
    // Always a new symbol: an element never becomes its own ancestor, even
    // when the recording names the row itself as its parent.
    const auto member = newVariable(row);
    define(parent->childScopeToFill(), member->getName(), member, journal);
}

void SymbolState::applyTopLevelRow(const stackFrameStructDb& row, StateJournal* journal) {
    std::shared_ptr<BaseScope> target;
    if (storageClassOfText[row.modifier] == tableSymbol::Local) {
        target = functionSymbol;
    } else {
        target = sourceScope;
    }
    if (!target) return;
    const std::string name(recording->changes().text(row.name));
    // Found once: the scope's map is searched by name, a cost every row pays.
    const std::shared_ptr<Symbol>& stored = target->symbolNamed(name);
    if (target == functionSymbol) {
        touchCurrentFunction();
    } else if (stored && stored->getType() == tableSymbol::Function) {
        touchCurrentSource();  // a variable updating a function in place
    } else {
        touchSourceOwn();
    }
    if (stored) {
        // Updated in place: the storage class and the listing position stay
        // those of the first definition; the new id still reaches it. The
        // entry stays where it is (nothing here adds to or removes from the
        // scope), so the reference holds.
        Symbol& symbol = *stored;
        if (journal != nullptr) journal->symbolFields(stored);
        rebind(target, name, symbol, row.variableId, journal);
        symbol.setQuenxType(valueKindOfText[row.type]);
        setValueOf(symbol, row);
        return;
    }
    define(target, name, newVariable(row), journal);
}

void SymbolState::define(const std::shared_ptr<BaseScope>& scope, const std::string& name,
                         const std::shared_ptr<Symbol>& symbol, StateJournal* journal) {
    if (journal != nullptr) {
        const std::shared_ptr<Symbol> previous = scope->getSymbol(name);
        const int newId = symbol->getReplayId();
        journal->symbolEntry(scope, name);
        if (newId != -1) journal->idEntry(scope, newId, false);
        if (previous && previous != symbol) {
            const int oldId = previous->getReplayId();
            if (oldId != -1 && oldId != newId) {
                journal->idEntry(scope, oldId, false);
                journal->idEntry(scope, oldId, true);
            }
        }
    }
    scope->define(name, symbol);
}

void SymbolState::rebind(const std::shared_ptr<BaseScope>& scope, const std::string& name,
                         Symbol& symbol, int id, StateJournal* journal) {
    if (journal != nullptr && symbol.getReplayId() != id) {
        journal->idEntry(scope, symbol.getReplayId(), true);
        journal->idEntry(scope, id, true);
    }
    scope->rebindReplayId(name, symbol, id);
}

SymbolState::CopyMatch SymbolState::copyMatchOf(const std::string& name) const {
    CopyMatch match;
    const auto copied = copies.find(name);
    if (copied == copies.end()) return match;
    const auto scope = scopes.find(name);
    if (scope == scopes.end() || scope->second != copied->second.scope) return match;
    match.copy = copied->second.copy;
    match.whole = copied->second.whole;
    match.ownSame = copied->second.ownSame;
    if (!match.whole) match.functionSame = copied->second.functionSame;
    return match;
}

void SymbolState::markFunctionChanged() {
    const auto copied = copies.find(sourceScopeName);
    if (copied == copies.end()) return;
    const std::vector<std::string>& names = copied->second.copy->functionNames;
    const auto at = std::lower_bound(names.begin(), names.end(), functionScopeName);
    if (at == names.end() || *at != functionScopeName) {
        // A function the copy lacks: the scope's functions changed.
        copies.erase(copied);
        return;
    }
    copied->second.functionSame[static_cast<std::size_t>(at - names.begin())] = false;
    copied->second.whole = false;
}

void SymbolState::markOwnChanged() {
    const auto copied = copies.find(sourceScopeName);
    if (copied == copies.end()) return;
    copied->second.ownSame = false;
    copied->second.whole = false;
}

void SymbolState::replaceSourceScope(const std::string& name, std::shared_ptr<BaseScope> scope) {
    forgetSelectedFrame();
    copies.erase(name);
    forgetTouches();
    if (scope) {
        scopes[name] = std::move(scope);
    } else {
        scopes.erase(name);
    }
}

void SymbolState::markCopied(const std::string& name,
                             std::shared_ptr<const SourceCopy> copy) const {
    const auto scope = scopes.find(name);
    if (scope == scopes.end()) return;
    const std::size_t functions = copy->functions.size();
    copies[name] =
        Copied{scope->second, std::move(copy), true, std::vector<bool>(functions, true), true};
    forgetTouches();
}

void SymbolState::undoLastMoment(StateJournal& journal, Moment current) {
    // Every record of a moment lies in that moment's source.
    if (!journal.empty() && recording->contains(journal.lastMoment())) {
        copies.erase(std::string(recording->text(recording->sourceName(journal.lastMoment()))));
        forgetTouches();
    }
    journal.undoLastMoment([this](JournalEntry& entry) {
        switch (entry.kind) {
            case JournalEntry::Kind::SourceScopeAdded:
                scopes.erase(entry.text);
                break;
            case JournalEntry::Kind::SymbolEntry:
                entry.scope->putSymbolEntry(entry.text, std::move(entry.symbol));
                break;
            case JournalEntry::Kind::IdEntry:
                entry.scope->putIdEntry(
                    entry.id, entry.later,
                    entry.present ? std::optional<std::string>(entry.text) : std::nullopt);
                break;
            case JournalEntry::Kind::SymbolFields:
                entry.symbol->setReplayId(entry.id);
                entry.symbol->setQuenxType(entry.valueKind);
                if (entry.deferred) {
                    entry.symbol->setValue(std::move(entry.deferred));
                } else {
                    entry.symbol->setValue(std::move(entry.text));
                }
                break;
        }
    });
    select(current);
}

}  // namespace orvreplay
