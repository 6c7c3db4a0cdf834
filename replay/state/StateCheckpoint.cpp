#include "replay/state/StateCheckpoint.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace orvreplay {

using tableSymbol::BaseScope;
using tableSymbol::FunctionSymbol;
using tableSymbol::Symbol;

namespace {

constexpr std::uint8_t kFunctionFlag = 1;
// What a copy costs beyond its bytes: the object, its name and the
// pointers that share it.
constexpr std::size_t kCopyOverhead = 96;

std::size_t copyBytes(const SourceCopy& copy) {
    return copy.bytes.size() + copy.name.size() + kCopyOverhead;
}
constexpr std::uint8_t kOwnNameFlag = 2;

class Writer {
  public:
    explicit Writer(std::string& out) : out(out) {}
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            out.push_back(static_cast<char>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        out.push_back(static_cast<char>(value));
    }
    void integer(std::int64_t value) {
        number((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void text(const std::string& value) {
        number(value.size());
        out.append(value);
    }
    void byte(std::uint8_t value) { out.push_back(static_cast<char>(value)); }

    void scope(const BaseScope& scope) {
        number(scope.symbolEntries().size());
        for (const auto& [name, symbol] : scope.symbolEntries()) {
            text(name);
            this->symbol(name, *symbol);
        }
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
        const bool ownName = symbol.getName() != key;
        byte(static_cast<std::uint8_t>((function ? kFunctionFlag : 0) |
                                       (ownName ? kOwnNameFlag : 0)));
        integer(symbol.getType());
        integer(symbol.getQuenxType());
        integer(symbol.getReplayId());
        text(symbol.getValue());
        if (ownName) text(symbol.getName());
        scope(*symbol.getChildScope());
        if (function) scope(static_cast<const FunctionSymbol&>(symbol));
    }

  private:
    std::string& out;
};

class Reader {
  public:
    explicit Reader(const std::string& in, std::size_t at = 0) : in(in), at(at) {}
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto b = static_cast<std::uint8_t>(next());
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
        throw std::runtime_error("checkpoint: number too long");
    }
    std::int64_t integer() {
        const std::uint64_t raw = number();
        return static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
    }
    std::string text() {
        const std::uint64_t length = number();
        if (length > in.size() - at) throw std::runtime_error("checkpoint: text past the end");
        std::string value = in.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
    bool done() const { return at == in.size(); }

    void scope(BaseScope& scope) {
        for (std::uint64_t n = number(); n > 0; --n) {
            const std::string key = text();
            scope.putSymbolEntry(key, symbol(key));
        }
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
        if ((flags & kFunctionFlag) != 0) {
            function = std::make_shared<FunctionSymbol>(name);
            symbol = function;
        } else {
            symbol = std::make_shared<Symbol>(name, type);
        }
        symbol->setQuenxType(kind);
        symbol->setReplayId(replayId);
        symbol->setValue(std::move(value));
        scope(*symbol->getChildScope());
        if (function) scope(*function);
        return symbol;
    }

  private:
    char next() {
        if (at >= in.size()) throw std::runtime_error("checkpoint: past the end");
        return in[at++];
    }
    const std::string& in;
    std::size_t at;
};

}  // namespace

const SourceCopy* StateCheckpoint::sourceNamed(const std::string& name) const {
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
        auto copy = state.unchangedCopyOf(name);
        if (!copy) {
            auto made = std::make_shared<SourceCopy>();
            made->name = name;
            Writer writer(made->bytes);
            writer.scope(*scope);
            made->bytes.shrink_to_fit();
            state.markCopied(name, made);
            copy = std::move(made);
        }
        checkpoint.sources.push_back(std::move(copy));
    }
    std::sort(checkpoint.sources.begin(), checkpoint.sources.end(),
              [](const auto& a, const auto& b) { return a->name < b->name; });
    return checkpoint;
}

void restoreState(SymbolState& state, const StateCheckpoint& checkpoint) {
    // The sources the copy lacks go first; then each source whose scope
    // differs from its copy is rebuilt, the others are kept as they are.
    std::vector<std::string> gone;
    for (const auto& [name, scope] : state.sourceScopes()) {
        if (checkpoint.sourceNamed(name) == nullptr) gone.push_back(name);
    }
    for (const std::string& name : gone) state.replaceSourceScope(name, nullptr);
    for (const auto& copy : checkpoint.sources) {
        if (state.unchangedCopyOf(copy->name) == copy) continue;
        auto scope = std::make_shared<BaseScope>();
        Reader reader(copy->bytes);
        reader.scope(*scope);
        state.replaceSourceScope(copy->name, std::move(scope));
        state.markCopied(copy->name, copy);
    }
    state.select(checkpoint.moment);
}

std::shared_ptr<BaseScope> restoreSourceScope(const StateCheckpoint& checkpoint,
                                              const std::string& sourceName) {
    const SourceCopy* copy = checkpoint.sourceNamed(sourceName);
    if (copy == nullptr) return nullptr;
    Reader reader(copy->bytes);
    auto scope = std::make_shared<BaseScope>();
    reader.scope(*scope);
    return scope;
}

std::unique_ptr<SymbolState> sourceStateAt(std::shared_ptr<const Timeline> timeline,
                                           const CheckpointStore* checkpoints, Moment moment) {
    auto state = std::make_unique<SymbolState>(timeline);
    if (!timeline->contains(moment)) return state;
    const NameId source = timeline->sourceName(moment);
    const std::string sourceName(timeline->text(source));
    Moment from = kBeforeFirstMoment;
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
    const auto perMoment = static_cast<std::size_t>(std::max<Moment>(moments, 0));
    return kCheckpointBudgetFixed + kCheckpointBudgetPerMoment * perMoment;
}

CheckpointStore::CheckpointStore(int interval, std::size_t memoryBudget)
    : every(interval < 1 ? 1 : interval), budget(memoryBudget) {}

int CheckpointStore::interval() const { return every.load(); }

std::size_t CheckpointStore::bytes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return totalBytes;
}

std::size_t CheckpointStore::count() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t stored = 0;
    for (const auto& checkpoint : checkpoints) stored += checkpoint ? 1 : 0;
    return stored;
}

bool CheckpointStore::onGrid(Moment m) const { return m >= 0 && m % every.load() == 0; }

std::shared_ptr<const StateCheckpoint> CheckpointStore::atOrBefore(Moment m) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (m < 0) return nullptr;
    std::size_t slot = static_cast<std::size_t>(m / every);
    if (slot >= checkpoints.size()) {
        if (checkpoints.empty()) return nullptr;
        slot = checkpoints.size() - 1;
    }
    for (std::size_t i = slot + 1; i-- > 0;) {
        if (checkpoints[i]) return checkpoints[i];
    }
    return nullptr;
}

void CheckpointStore::offer(const SymbolState& state, Moment m) {
    // Most moments are off the grid: no lock for them.
    const int interval = every.load(std::memory_order_relaxed);
    if (m < 0 || m % interval != 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (m < 0 || m % every != 0) return;
        const auto slot = static_cast<std::size_t>(m / every);
        if (slot < checkpoints.size() && checkpoints[slot]) return;
    }
    store(std::make_shared<const StateCheckpoint>(captureState(state, m)));
}

void CheckpointStore::hold(const StateCheckpoint& checkpoint) {
    for (const auto& copy : checkpoint.sources) {
        if (++holders[copy.get()] == 1) totalBytes += copyBytes(*copy);
    }
}

void CheckpointStore::release(const StateCheckpoint& checkpoint) {
    for (const auto& copy : checkpoint.sources) {
        const auto held = holders.find(copy.get());
        if (held == holders.end() || --held->second > 0) continue;
        totalBytes -= copyBytes(*copy);
        holders.erase(held);
    }
}

void CheckpointStore::store(std::shared_ptr<const StateCheckpoint> checkpoint) {
    std::lock_guard<std::mutex> lock(mutex);
    if (checkpoint->moment % every != 0) return;  // the grid widened meanwhile
    const auto slot = static_cast<std::size_t>(checkpoint->moment / every);
    if (slot >= checkpoints.size()) checkpoints.resize(slot + 1);
    if (checkpoints[slot]) return;
    hold(*checkpoint);
    checkpoints[slot] = std::move(checkpoint);
    while (totalBytes > budget && checkpoints.size() > 1) thinOut();
}

void CheckpointStore::thinOut() {
    std::vector<std::shared_ptr<const StateCheckpoint>> kept;
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
        if (i % 2 == 0) {
            kept.push_back(std::move(checkpoints[i]));
        } else if (checkpoints[i]) {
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
        if (cancel) return;
        state.apply(m, nullptr);
        if (onGrid(m)) offer(state, m);
    }
    built = true;
}

}  // namespace orvreplay
