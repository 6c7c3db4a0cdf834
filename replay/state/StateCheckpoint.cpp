/*
 * Turns source scopes into byte strings and back, and keeps the resulting checkpoints on a grid of
 * moments within a memory budget. Writer and Reader must agree byte for byte, since nothing in the
 * bytes names a field. captureState and restoreState both ask SymbolState which parts still match
 * an earlier copy, then record the new match through markCopied, so that a later capture or
 * restore can skip those parts. In the store, offer copies the state outside the mutex and store()
 * files the result under it, checking the grid again because K may have doubled in between.
 */
#include "replay/state/StateCheckpoint.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/LogRecord.h"

namespace orvreplay {

using tableSymbol::BaseScope;
using tableSymbol::FunctionSymbol;
using tableSymbol::Symbol;

namespace {

// A bit of the flag byte that opens each written symbol; Reader::symbol tests the same bits.
constexpr std::uint8_t kFunctionFlag = 1;
// What a part of a copy costs beyond its bytes: the objects, and the
// pointers that share it.
constexpr std::size_t kPartOverhead = 64;
constexpr std::uint8_t kOwnNameFlag = 2;

class Writer {
  public:
    explicit Writer(std::string& out) : out(out) {}
    // Writes seven bits at a time, lowest first, with the high bit set on every byte but the last:
    // 300 becomes 0xAC 0x02, and a value below 128 takes one byte.
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            out.push_back(static_cast<char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
    }
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3.
    void integer(std::int64_t value) {
        number((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void text(const std::string& value) {
        number(value.size());
        out.append(value);
    }
    void byte(std::uint8_t value) { out.push_back(static_cast<char>(value)); }

    // The entry count, then key and symbol for each entry, then the id lists. A symbol holds
    // scopes of its own, so this and symbol() call each other down the tree.
    void scope(const BaseScope& scope) {
        number(scope.symbolEntries().size());
        for (const auto& [name, symbol] : scope.symbolEntries()) {
            text(name);
            this->symbol(name, *symbol);
        }
        idEntries(scope);
    }

    // Both lists are written even when empty, each then as a single zero count;
    // Reader::memberScope relies on that.
    void idEntries(const BaseScope& scope) {
        for (const bool later : {false, true}) {
            number(scope.idEntries(later).size());
            for (const auto& [id, name] : scope.idEntries(later)) {
                integer(id);
                text(name);
            }
        }
    }

    void symbol(const std::string& key, const Symbol& symbol) {
        const bool function = symbol.getType() == tableSymbol::Function;
        // The name is written only when it differs from the key the symbol stands under; without
        // the flag the reader uses the key.
        const bool ownName = symbol.getName() != key;
        byte(static_cast<std::uint8_t>((function ? kFunctionFlag : 0) |
                                       (ownName ? kOwnNameFlag : 0)));
        integer(symbol.getType());
        integer(symbol.getQuenxType());
        integer(symbol.getReplayId());
        text(symbol.getValue());
        if (ownName) text(symbol.getName());
        // A function is a symbol and a scope at once: its child scope goes first and its own
        // entries second, and the reader repeats that order.
        scope(symbol.childScope());
        if (function) scope(static_cast<const FunctionSymbol&>(symbol));
    }

  private:
    std::string& out;
};

// Reads back what Writer wrote and throws std::runtime_error where the bytes end too early. It
// keeps a reference to the string, which must therefore outlive it.
class Reader {
  public:
    explicit Reader(const std::string& in, std::size_t at = 0) : in(in), at(at) {}
    std::uint64_t number() {
        std::uint64_t value = 0;
        // Shifts 0 to 63 allow ten bytes, enough for 64 bits; a tenth byte that still announces
        // another is refused. 0xAC 0x02 gives 44 | (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const auto b = static_cast<std::uint8_t>(next());
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
        throw std::runtime_error("checkpoint: number too long");
    }
    std::int64_t integer() {
        const std::uint64_t raw = number();
        // Undoes the fold: raw 3 gives 1 ^ -1 = -2.
        return static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
    }
    std::string text() {
        const std::uint64_t length = number();
        // Compared with what is left, not as at + length, because a huge length could wrap that
        // sum around.
        if (length > in.size() - at) throw std::runtime_error("checkpoint: text past the end");
        std::string value = in.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    bool done() const { return at == in.size(); }

    void scope(BaseScope& scope) {
        for (std::uint64_t n = number(); n > 0; --n) {
            // Read into a variable of its own before the symbol, which follows it in the bytes and
            // may take its name from it.
            const std::string key = text();
            scope.putSymbolEntry(key, symbol(key));
        }
        idEntries(scope);
    }

    void idEntries(BaseScope& scope) {
        for (const bool later : {false, true}) {
            for (std::uint64_t n = number(); n > 0; --n) {
                const int id = static_cast<int>(integer());
                scope.putIdEntry(id, later, text());
            }
        }
    }

    std::shared_ptr<Symbol> symbol(const std::string& key) {
        const std::uint8_t flags = byte();
        const auto type = static_cast<tableSymbol::Type>(integer());
        const auto kind = static_cast<tableSymbol::QuenxType>(integer());
        const int replayId = static_cast<int>(integer());
        std::string value = text();
        const std::string name = (flags & kOwnNameFlag) != 0 ? text() : key;
        std::shared_ptr<Symbol> symbol;
        std::shared_ptr<FunctionSymbol> function;
        // A FunctionSymbol is built from the name alone; the type read above is used only for
        // other symbols.
        if ((flags & kFunctionFlag) != 0) {
            function = std::make_shared<FunctionSymbol>(name);
            symbol = function;
        } else {
            symbol = std::make_shared<Symbol>(name, type);
        }
        symbol->setQuenxType(kind);
        symbol->setReplayId(replayId);
        symbol->setValue(std::move(value));
        memberScope(*symbol);
        if (function) scope(*function);
        return symbol;
    }

  private:
    // A symbol without members (three zero counts) gets no scope of its own.
    void memberScope(Symbol& symbol) {
        constexpr std::size_t kEmptyScope = 3;
        // A count above zero would show in one of these three bytes, so three zeros can only mean
        // an empty scope. They must still be stepped over, or the next read would start on them.
        if (in.size() - at >= kEmptyScope && in[at] == '\0' && in[at + 1] == '\0' &&
            in[at + 2] == '\0') {
            at += kEmptyScope;
            return;
        }
        scope(*symbol.childScopeToFill());
    }
    char next() {
        if (at >= in.size()) throw std::runtime_error("checkpoint: past the end");
        return in[at++];
    }
    const std::string& in;
    std::size_t at;
};

bool isFunction(const Symbol& symbol) { return symbol.getType() == tableSymbol::Function; }

std::shared_ptr<const SourcePart> copyFunction(const std::string& key, const Symbol& symbol) {
    auto part = std::make_shared<SourcePart>();
    Writer writer(part->bytes);
    writer.symbol(key, symbol);
    // Gives back spare capacity where it can: a part may be kept for long, and the store counts
    // its size, not its capacity.
    part->bytes.shrink_to_fit();
    return part;
}

// The scope's variables (its entries that are no function) and its id entries.
std::shared_ptr<const SourcePart> copyOwn(const BaseScope& scope) {
    auto part = std::make_shared<SourcePart>();
    Writer writer(part->bytes);
    // The layout is that of Writer::scope, so readOwn can use Reader::scope. The count must leave
    // out functions by the same test as the loop below, or the reader would take id entries for
    // symbols.
    std::size_t count = 0;
    for (const auto& entry : scope.symbolEntries()) count += isFunction(*entry.second) ? 0 : 1;
    writer.number(count);
    for (const auto& [name, symbol] : scope.symbolEntries()) {
        if (isFunction(*symbol)) continue;
        writer.text(name);
        writer.symbol(name, *symbol);
    }
    writer.idEntries(scope);
    part->bytes.shrink_to_fit();
    return part;
}

// Adds to what the scope already holds, so patchSource clears the old variables and ids before
// calling it.
void readOwn(const SourceCopy& copy, BaseScope& scope) {
    Reader reader(copy.own->bytes);
    reader.scope(scope);
}

std::shared_ptr<Symbol> readFunction(const SourceCopy& copy, std::size_t i) {
    Reader reader(copy.functions[i]->bytes);
    return reader.symbol(copy.functionNames[i]);
}

// Builds a new scope for the caller; the copy stays untouched and can go on being shared.
std::shared_ptr<BaseScope> readSource(const SourceCopy& copy) {
    auto scope = std::make_shared<BaseScope>();
    readOwn(copy, *scope);
    for (std::size_t i = 0; i < copy.functions.size(); ++i)
        scope->putSymbolEntry(copy.functionNames[i], readFunction(copy, i));
    return scope;
}

// A copy of the scope, reusing the parts that the match says still hold.
std::shared_ptr<const SourceCopy> copySource(const std::string& name, const BaseScope& scope,
                                             const SymbolState::CopyMatch& match) {
    auto made = std::make_shared<SourceCopy>();
    made->name = name;
    // A part that still holds is shared by pointer, so its bytes exist once however many
    // checkpoints hold it.
    made->own = match.copy && match.ownSame ? match.copy->own : copyOwn(scope);
    if (match.copy) {
        // functionSame goes by position in the matched copy's name list, so that list is taken
        // over as it is.
        made->functionNames = match.copy->functionNames;
    } else {
        for (const auto& [key, symbol] : scope.symbolEntries()) {
            if (isFunction(*symbol)) made->functionNames.push_back(key);
        }
    }
    made->functions.reserve(made->functionNames.size());
    for (std::size_t i = 0; i < made->functionNames.size(); ++i) {
        const std::string& key = made->functionNames[i];
        made->functions.push_back(match.copy && match.functionSame[i]
                                      ? match.copy->functions[i]
                                      : copyFunction(key, *scope.getSymbol(key)));
    }
    return made;
}

// Puts back, in a scope whose functions are the copy's, the parts of the
// copy that the match does not hold already.
void patchSource(BaseScope& scope, const SourceCopy& copy, const SymbolState::CopyMatch& match) {
    // ownSame says that the live variables equal those of match.copy, which helps only if the
    // wanted copy shares that very part. Otherwise variables and ids are cleared and read again.
    if (!(match.ownSame && match.copy->own == copy.own)) {
        // Keys are collected first, because changing the entries while looping over them could
        // invalidate the iterator. The ids below are handled the same way.
        std::vector<std::string> variables;
        for (const auto& [key, symbol] : scope.symbolEntries()) {
            if (!isFunction(*symbol)) variables.push_back(key);
        }
        for (const std::string& key : variables) scope.putSymbolEntry(key, nullptr);
        for (const bool later : {false, true}) {
            std::vector<int> ids;
            for (const auto& entry : scope.idEntries(later)) ids.push_back(entry.first);
            for (const int id : ids) scope.putIdEntry(id, later, std::nullopt);
        }
        readOwn(copy, scope);
    }
    for (std::size_t i = 0; i < copy.functions.size(); ++i) {
        // Two conditions again: the live function is unchanged since the matched copy, and the
        // wanted copy holds the same part.
        if (match.functionSame[i] && match.copy->functions[i] == copy.functions[i]) continue;
        scope.putSymbolEntry(copy.functionNames[i], readFunction(copy, i));
    }
}

}  // namespace

const SourceCopy* StateCheckpoint::sourceNamed(const std::string& name) const {
    // The binary search needs sources sorted by name, as captureState leaves them. The pointer
    // returned belongs to the checkpoint.
    const auto found =
        std::lower_bound(sources.begin(), sources.end(), name,
                         [](const std::shared_ptr<const SourceCopy>& copy,
                            const std::string& wanted) { return copy->name < wanted; });
    return found != sources.end() && (*found)->name == name ? found->get() : nullptr;
}

StateCheckpoint captureState(const SymbolState& state, Moment moment) {
    StateCheckpoint checkpoint;
    checkpoint.moment = moment;
    checkpoint.sources.reserve(state.sourceScopes().size());
    for (const auto& [name, scope] : state.sourceScopes()) {
        // Three cases: the whole source matches and its copy is shared; a copy is known but parts
        // differ, and copySource reuses the rest; or no copy is known and everything is written.
        const SymbolState::CopyMatch match = state.copyMatchOf(name);
        std::shared_ptr<const SourceCopy> copy = match.copy;
        if (!match.whole || !copy) {
            copy = copySource(name, *scope, match);
            // Ties the live scope to the new copy, so that the next capture can tell what changed
            // since.
            state.markCopied(name, copy);
        }
        checkpoint.sources.push_back(std::move(copy));
    }
    std::sort(checkpoint.sources.begin(), checkpoint.sources.end(),
              [](const auto& a, const auto& b) { return a->name < b->name; });
    return checkpoint;
}

void restoreState(SymbolState& state, const StateCheckpoint& checkpoint) {
    // The sources the copy lacks go first. A source whose functions are
    // still the copy's gets back only the parts that differ; any other is
    // rebuilt; one equal to its copy is kept as it is.
    std::vector<std::string> gone;
    for (const auto& [name, scope] : state.sourceScopes()) {
        if (checkpoint.sourceNamed(name) == nullptr) gone.push_back(name);
    }
    for (const std::string& name : gone) state.replaceSourceScope(name, nullptr);
    for (const auto& copy : checkpoint.sources) {
        SymbolState::CopyMatch match = state.copyMatchOf(copy->name);
        if (match.copy == copy && match.whole) continue;
        if (match.copy && match.copy->functionNames == copy->functionNames) {
            // whole stands for every part, so the part flags are set to agree before patchSource
            // reads them.
            if (match.whole) {
                match.ownSame = true;
                match.functionSame.assign(copy->functions.size(), true);
            }
            patchSource(*state.sourceScopes().at(copy->name), *copy, match);
        } else {
            state.replaceSourceScope(copy->name, readSource(*copy));
        }
        state.markCopied(copy->name, copy);
    }
    // Done once the scopes are in place, since some may just have been replaced.
    state.select(checkpoint.moment);
}

std::shared_ptr<BaseScope> restoreSourceScope(const StateCheckpoint& checkpoint,
                                              const std::string& sourceName) {
    const SourceCopy* copy = checkpoint.sourceNamed(sourceName);
    return copy == nullptr ? nullptr : readSource(*copy);
}

std::unique_ptr<SymbolState> sourceStateAt(std::shared_ptr<const Timeline> timeline,
                                           const CheckpointStore* checkpoints, Moment moment) {
    auto state = std::make_unique<SymbolState>(timeline);
    if (!timeline->contains(moment)) return state;
    const NameId source = timeline->sourceName(moment);
    const std::string sourceName(timeline->text(source));
    Moment from = kBeforeFirstMoment;
    // With no store or no checkpoint the walk starts at the first moment. A checkpoint that lacks
    // the source still moves the start forward: the source had no scope by then, so nothing
    // earlier is missed.
    if (const auto checkpoint = checkpoints ? checkpoints->atOrBefore(moment) : nullptr) {
        from = checkpoint->moment;
        if (auto scope = restoreSourceScope(*checkpoint, sourceName))
            state->mutableSourceScopes()[sourceName] = std::move(scope);
    }
    for (Moment m = from + 1; m <= moment; ++m) {
        if (timeline->sourceName(m) == source) state->apply(m, nullptr);
    }
    state->select(moment);
    return state;
}

// --- the store

std::size_t checkpointBudget(Moment moments) {
    // A negative count is taken as 0, since the cast would make it huge. 1,000,000 moments give
    // 16,777,216 + 32,000,000 = 48,777,216 bytes.
    const auto perMoment = static_cast<std::size_t>(std::max<Moment>(moments, 0));
    return kCheckpointBudgetFixed + kCheckpointBudgetPerMoment * perMoment;
}

// An interval below 1 becomes 1, because every is a divisor in the grid checks.
CheckpointStore::CheckpointStore(int interval, std::size_t memoryBudget)
    : every(interval < 1 ? 1 : interval), budget(memoryBudget) {}

int CheckpointStore::interval() const { return every.load(); }

std::size_t CheckpointStore::bytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return totalBytes;
}

std::size_t CheckpointStore::count() const {
    std::lock_guard<std::mutex> lock(mutex);
    // adopt empties the list, so the source is asked for its own count; otherwise slots not filled
    // yet are left out.
    if (source) return source->count();
    std::size_t stored = 0;
    for (const auto& checkpoint : checkpoints) stored += checkpoint ? 1 : 0;
    return stored;
}

bool CheckpointStore::onGrid(Moment m) const { return m >= 0 && m % every.load() == 0; }

std::shared_ptr<const StateCheckpoint> CheckpointStore::atOrBefore(Moment m) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (m < 0) return nullptr;
    if (source) {
        const std::size_t count = source->count();
        if (count == 0) return nullptr;
        // Past the end the last checkpoint serves: with K 4096 and 3 checkpoints, moment 20000
        // gives min(4, 2) = 2, the one at 8192.
        return fromSource(std::min(static_cast<std::size_t>(m / every), count - 1));
    }
    std::size_t slot = static_cast<std::size_t>(m / every);
    if (slot >= checkpoints.size()) {
        if (checkpoints.empty()) return nullptr;
        slot = checkpoints.size() - 1;
    }
    // A slot may still be empty, so the search goes back to the nearest filled one. Testing i
    // before lowering it lets the unsigned index reach slot 0 and stop.
    for (std::size_t i = slot + 1; i-- > 0;) {
        if (checkpoints[i]) return checkpoints[i];
    }
    return nullptr;
}

std::shared_ptr<const StateCheckpoint> CheckpointStore::fromSource(std::size_t slot) const {
    // A hit moves to the back, so the front entry is the one unused for longest, and that one is
    // dropped when the list is full.
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->first != slot) continue;
        auto found = std::move(*it);
        recent.erase(it);
        recent.push_back(std::move(found));
        return recent.back().second;
    }
    // Contents that passed their checksums yet do not read (a damaged block
    // itself is made again by the image): the move starts from an earlier
    // checkpoint, or the start, which gives the same state.
    for (std::size_t at = slot + 1; at-- > 0;) {
        try {
            auto checkpoint = source->at(at);
            if (recent.size() >= kRecentFromSource) recent.erase(recent.begin());
            // Kept under the slot really read, which may be earlier than the one asked for.
            recent.emplace_back(at, checkpoint);
            return checkpoint;
        } catch (const std::exception& e) {
            // exchange returns the former value, so only the first fault is logged.
            if (!sourceFaultSaid.exchange(true))
                qxlog::error(std::string("a checkpoint of the index file cannot be read: ") +
                             e.what());
        }
    }
    return nullptr;
}

void CheckpointStore::adopt(std::shared_ptr<const CheckpointSource> from) {
    std::lock_guard<std::mutex> lock(mutex);
    // Released one by one before the list is cleared, so that totalBytes and the holder counts
    // drop with it.
    for (const auto& checkpoint : checkpoints) {
        if (checkpoint) release(*checkpoint);
    }
    checkpoints.clear();
    recent.clear();
    every.store(std::max(from->interval(), 1));
    source = std::move(from);
    built = true;
}

std::vector<std::shared_ptr<const StateCheckpoint>> CheckpointStore::stored() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<const StateCheckpoint>> all;
    for (const auto& checkpoint : checkpoints) {
        if (checkpoint) all.push_back(checkpoint);
    }
    return all;
}

void CheckpointStore::offer(const SymbolState& state, Moment m) {
    // Most moments are off the grid: no lock for them.
    const int interval = every.load(std::memory_order_relaxed);
    if (m < 0 || m % interval != 0) return;
    {
        // The quick test above read K without the lock, so it is repeated here. The lock ends
        // before the state is copied, which leaves the store readable meanwhile; store() then
        // checks once more.
        std::lock_guard<std::mutex> lock(mutex);
        // A source holds every checkpoint of the grid already.
        if (source || m < 0 || m % every != 0) return;
        const auto slot = static_cast<std::size_t>(m / every);
        if (slot < checkpoints.size() && checkpoints[slot]) return;
    }
    store(std::make_shared<const StateCheckpoint>(captureState(state, m)));
}

// The first holder pays for a part and later ones only raise its count: a part in three
// checkpoints is counted once.
void CheckpointStore::hold(const void* part, std::size_t size) {
    if (++holders[part] == 1) totalBytes += size + kPartOverhead;
}

// The bytes go with the last holder. The size must equal the one given to hold, which is so
// because both come from forEachPart over a checkpoint that does not change.
void CheckpointStore::release(const void* part, std::size_t size) {
    const auto held = holders.find(part);
    if (held == holders.end() || --held->second > 0) return;
    totalBytes -= size + kPartOverhead;
    holders.erase(held);
}

// Every part of a checkpoint, once per copy that holds it: the copy, its
// own part and its functions.
template <typename Visit>
void CheckpointStore::forEachPart(const StateCheckpoint& checkpoint, const Visit& visit) {
    for (const auto& copy : checkpoint.sources) {
        std::size_t names = copy->name.size();
        for (const std::string& name : copy->functionNames) names += name.size() + sizeof(name);
        visit(copy.get(), names + copy->functions.size() * sizeof(copy->functions[0]));
        visit(copy->own.get(), copy->own->bytes.size());
        for (const auto& function : copy->functions) visit(function.get(), function->bytes.size());
    }
}

void CheckpointStore::hold(const StateCheckpoint& checkpoint) {
    forEachPart(checkpoint, [this](const void* part, std::size_t size) { hold(part, size); });
}

void CheckpointStore::release(const StateCheckpoint& checkpoint) {
    forEachPart(checkpoint, [this](const void* part, std::size_t size) { release(part, size); });
}

void CheckpointStore::store(std::shared_ptr<const StateCheckpoint> checkpoint) {
    std::lock_guard<std::mutex> lock(mutex);
    if (source || checkpoint->moment % every != 0) return;  // the grid widened meanwhile
    const auto slot = static_cast<std::size_t>(checkpoint->moment / every);
    if (slot >= checkpoints.size()) checkpoints.resize(slot + 1);
    // Another thread may have filled the slot since offer looked; the checkpoint already there
    // stays.
    if (checkpoints[slot]) return;
    // Must come before the move below, which leaves checkpoint empty.
    hold(*checkpoint);
    checkpoints[slot] = std::move(checkpoint);
    while (totalBytes > budget && checkpoints.size() > 1) thinOut();
}

// Keeping the even slots and doubling K leaves each kept checkpoint at slot * K. With K 4096,
// slots 0 to 3 stand for 0, 4096, 8192 and 12288; moments 0 and 8192 stay, as slots 0 and 1 of K
// 8192.
void CheckpointStore::thinOut() {
    std::vector<std::shared_ptr<const StateCheckpoint>> kept;
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        if (i % 2 == 0) {
            kept.push_back(std::move(checkpoints[i]));
        } else if (checkpoints[i]) {
            // Released while the list still owns it, so the addresses that serve as keys in
            // holders cannot have been reused.
            release(*checkpoints[i]);
        }
    }
    checkpoints = std::move(kept);
    every.store(every.load() * 2);
}

void CheckpointStore::build(std::shared_ptr<const Timeline> timeline,
                            const std::atomic<bool>& cancel) {
    SymbolState state(timeline);
    for (Moment m = 0; m < timeline->size(); ++m) {
        // A cancelled walk leaves built unset, but what it stored so far still serves atOrBefore.
        if (cancel) return;
        // Applied before it is offered, since a checkpoint holds the state after its moment.
        state.apply(m, nullptr);
        if (onGrid(m)) offer(state, m);
    }
    built = true;
}

}  // namespace orvreplay
