/*
 * Keeps a scope's symbols by name and resolves a replay id in two steps, id to name and name to
 * symbol. define and rebindReplayId adjust the id indexes as symbols change, while the put
 * functions write a single map and leave the others to the caller. Listings walk only the index
 * that define fills; the search by id also consults later ids and goes down into child scopes.
 * Nothing here locks.
 */
#include "symbols/BaseScope.h"

#include <algorithm>
#include <iterator>

namespace tableSymbol {

// The maps are copied but the symbols are shared, so a symbol changed through one copy changes in
// the other too. lastDefined takes its initializer, the end of the new map.
BaseScope::BaseScope(const BaseScope& other)
    : namesById(other.namesById), symbols(other.symbols), namesByLaterId(other.namesByLaterId) {}

BaseScope& BaseScope::operator=(const BaseScope& other) {
    if (this == &other) return *this;
    namesById = other.namesById;
    symbols = other.symbols;
    namesByLaterId = other.namesByLaterId;
    // The assignment replaced the entries, so the old position may refer to one that is gone.
    lastDefined = symbols.end();
    return *this;
}

BaseScope::SymbolEntries::iterator BaseScope::placeOf(const std::string& name) {
    if (lastDefined != symbols.end() && lastDefined->first < name) {
        // The following entry is the lower bound if it does not sort below the name, which stays
        // true when putSymbolEntry has inserted entries meanwhile. After [1], [2] is placed here
        // without a search; [10] after [9] sorts below it, fails the test above and takes the
        // search.
        const auto next = std::next(lastDefined);
        if (next == symbols.end() || !(next->first < name)) return next;
    }
    return symbols.lower_bound(name);
}

void BaseScope::define(std::string name, std::shared_ptr<Symbol> symbol) {
    // Read first, because the pointer is moved away below.
    const int newId = symbol ? symbol->getReplayId() : -1;
    auto stored = placeOf(name);
    if (stored != symbols.end() && stored->first == name) {
        if (stored->second && stored->second.get() != symbol.get())
            forgetReplacedId(*stored->second, newId, name);
        stored->second = std::move(symbol);
    } else {
        // The name is copied, since the index still needs it.
        stored = symbols.emplace_hint(stored, name, std::move(symbol));
    }
    lastDefined = stored;
    if (newId != -1) listUnderId(newId, std::move(name));
}

void BaseScope::listUnderId(int id, std::string name) {
    // Ids mostly rise from one definition to the next: a new highest id
    // goes in at the end without a search.
    if (namesById.empty() || namesById.rbegin()->first < id) {
        namesById.emplace_hint(namesById.end(), id, std::move(name));
        return;
    }
    // An id already taken passes to the new name; the symbol that had it stays stored under its
    // own name.
    namesById[id] = std::move(name);
}

void BaseScope::forgetReplacedId(const Symbol& replaced, int newId, const std::string& name) {
    // A replaced symbol's id must not keep listing the name: the new symbol
    // would be listed twice, under the old id and the new one.
    const int oldId = replaced.getReplayId();
    if (oldId == -1 || oldId == newId) return;
    auto listed = namesById.find(oldId);
    // Another name may have taken over the id since, and its entry must stay.
    if (listed != namesById.end() && listed->second == name) namesById.erase(listed);
    auto later = namesByLaterId.find(oldId);
    if (later != namesByLaterId.end() && later->second == name) namesByLaterId.erase(later);
}

void BaseScope::rebindReplayId(const std::string& name, int id) {
    auto stored = symbols.find(name);
    if (stored == symbols.end() || !stored->second) return;
    rebindReplayId(name, *stored->second, id);
}

// At most the current id is kept as a later id. A symbol defined with 5 and rebound to 9 is in the
// later index under 9; rebound to 12, it loses 9 and gains 12; rebound to 5, it loses 12 and gains
// nothing, because the listing index still holds it under 5.
void BaseScope::rebindReplayId(const std::string& name, Symbol& symbol, int id) {
    const int oldId = symbol.getReplayId();
    if (oldId == id) return;
    auto later = namesByLaterId.find(oldId);
    if (later != namesByLaterId.end() && later->second == name) namesByLaterId.erase(later);
    symbol.setReplayId(id);
    auto listed = namesById.find(id);
    const bool listedUnderId = listed != namesById.end() && listed->second == name;
    if (id != -1 && !listedUnderId) namesByLaterId[id] = name;
}

std::shared_ptr<Symbol> BaseScope::getSymbol(const std::string& name) const {
    auto stored = symbols.find(name);
    return stored == symbols.end() ? nullptr : stored->second;
}

const std::shared_ptr<Symbol>& BaseScope::symbolNamed(const std::string& name) const {
    // Gives a miss an object to refer to that outlives the call.
    static const std::shared_ptr<Symbol> none;
    auto stored = symbols.find(name);
    return stored == symbols.end() ? none : stored->second;
}

// Consults the listing index alone; later ids are resolved by ownSymbolById.
std::shared_ptr<Symbol> BaseScope::getSymbol(int id) const {
    auto listed = namesById.find(id);
    return listed == namesById.end() ? nullptr : getSymbol(listed->second);
}

std::vector<std::shared_ptr<Symbol>> BaseScope::getSymbols() const {
    std::vector<std::shared_ptr<Symbol>> result;
    result.reserve(numberOfSymbols());
    for (const auto& entry : namesById) {
        // An id entry can outlast its symbol when putSymbolEntry removes the latter; such entries
        // are skipped.
        if (auto symbol = getSymbol(entry.second)) result.push_back(std::move(symbol));
    }
    return result;
}

std::vector<std::shared_ptr<Symbol>> BaseScope::getSymbols(Type type) const {
    std::vector<std::shared_ptr<Symbol>> result;
    result.reserve(numberOfSymbols());
    for (const auto& entry : namesById) {
        auto symbol = getSymbol(entry.second);
        if (symbol && symbol->getType() == type) result.push_back(std::move(symbol));
    }
    return result;
}

std::vector<std::shared_ptr<Symbol>> BaseScope::getSymbols(std::size_t first,
                                                           std::size_t count) const {
    std::vector<std::shared_ptr<Symbol>> result;
    auto listed = getListed(first, count);
    result.reserve(listed.size());
    for (auto& entry : listed) result.push_back(std::move(entry.symbol));
    return result;
}

std::vector<BaseScope::Listed> BaseScope::getListed(std::size_t first, std::size_t count) const {
    return ListedReader(*this, first).next(count);
}

BaseScope::ListedReader::ListedReader(const BaseScope& scope, std::size_t first)
    : scope(scope), at(std::min(first, scope.namesById.size())) {
    const auto& ids = scope.namesById;
    // With 1000 entries, position 990 is reached by 10 steps back from the end. A start past the
    // end was cut to the size above, which gives the end itself.
    entry = at <= ids.size() / 2
                ? std::next(ids.begin(), static_cast<std::ptrdiff_t>(at))
                : std::prev(ids.end(), static_cast<std::ptrdiff_t>(ids.size() - at));
}

std::vector<BaseScope::Listed> BaseScope::ListedReader::next(std::size_t count) {
    std::vector<Listed> result;
    // Limiting count to what is left keeps the sum from overflowing for a huge count.
    const std::size_t last = at + std::min(count, scope.namesById.size() - at);
    result.reserve(last - at);
    // Positions count id entries, not symbols returned: an entry without a symbol shortens this
    // slice but does not shift the next.
    for (; at < last; ++at, ++entry) {
        if (auto symbol = scope.getSymbol(entry->second))
            result.push_back(Listed{&entry->second, std::move(symbol)});
    }
    return result;
}

std::shared_ptr<Symbol> BaseScope::ownSymbolById(int id) const {
    auto listed = namesById.find(id);
    if (listed != namesById.end()) return symbolNamed(listed->second);
    auto later = namesByLaterId.find(id);
    if (later == namesByLaterId.end()) return nullptr;
    auto symbol = getSymbol(later->second);
    // A later id counts only while the symbol still carries it, whereas the listing index answers
    // for the defining id even after a rebind.
    return symbol && symbol->getReplayId() == id ? symbol : nullptr;
}

bool BaseScope::existLocalScope(int id, std::shared_ptr<Symbol>& out) {
    int depth = 0;
    return findByReplayId(id, out, depth);
}

bool BaseScope::existLocalScopeRecursive(int id, std::shared_ptr<Symbol>& out) {
    if (ownSymbolById(id)) return true;
    int depth = 0;
    return findByReplayId(id, out, depth);
}

// When nothing is found, out and depth keep the caller's values.
bool BaseScope::findByReplayId(int id, std::shared_ptr<Symbol>& out, int& depth) {
    if (auto own = ownSymbolById(id)) {
        out = std::move(own);
        depth = 0;
        return true;
    }
    // Depth-first with an explicit stack: a recording may nest members
    // arbitrarily deep, which must not exhaust the thread's stack.
    struct Visit {
        const BaseScope* scope;
        std::map<std::string, std::shared_ptr<Symbol>>::const_iterator next;
        int depth;
    };
    std::vector<Visit> pending{{this, symbols.begin(), 0}};
    while (!pending.empty()) {
        Visit& top = pending.back();
        if (top.next == top.scope->symbols.end()) {
            pending.pop_back();
            continue;
        }
        // Advanced before the child is pushed, so the walk resumes at the next sibling; the push
        // may also move the vector's elements and invalidate top.
        const std::shared_ptr<Symbol>& symbol = (top.next++)->second;
        if (!symbol) continue;
        const BaseScope* child = &symbol->childScope();
        const int childDepth = top.depth + 1;
        if (auto found = child->ownSymbolById(id)) {
            out = std::move(found);
            depth = childDepth;
            return true;
        }
        pending.push_back({child, child->symbols.begin(), childDepth});
    }
    return false;
}

std::shared_ptr<Symbol> BaseScope::getByNameAnyWhere(const std::string& name) {
    // A name stored with an empty pointer counts as present and ends the search.
    if (existLocalScope(name)) return getSymbol(name);
    for (const auto& entry : symbols) {
        if (!entry.second) continue;
        const BaseScope& child = entry.second->childScope();
        if (child.existLocalScope(name)) return child.getSymbol(name);
    }
    return nullptr;
}

std::optional<std::string> BaseScope::idEntry(int id, bool later) const {
    const IdEntries& entries = later ? namesByLaterId : namesById;
    const auto found = entries.find(id);
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

// The id indexes are not touched; their entries are put back through putIdEntry.
void BaseScope::putSymbolEntry(const std::string& name, std::shared_ptr<Symbol> symbol) {
    if (symbol) {
        symbols[name] = std::move(symbol);
    } else {
        // The erased entry may be the one lastDefined refers to.
        lastDefined = symbols.end();
        symbols.erase(name);
    }
}

// Takes what idEntry returned, so an entry that was absent is removed again.
void BaseScope::putIdEntry(int id, bool later, const std::optional<std::string>& name) {
    IdEntries& entries = later ? namesByLaterId : namesById;
    if (name) {
        entries[id] = *name;
    } else {
        entries.erase(id);
    }
}

}  // namespace tableSymbol
