#pragma once
// A compact copy of the whole symbol state at one moment, and the store of
// the copies taken every K moments. A copy holds, per source scope, byte
// strings (names, values and ids written in order, depth first; a few bytes
// per symbol) in parts: the source's own variables with its id entries, and
// each of its functions with its locals. A moment changes nothing outside
// its own source, and most change only the locals of the function they run
// in, so consecutive checkpoints share every part that no moment between
// them touched: a checkpoint costs the memory of what its interval changed.
// Restoring one puts back only the parts whose live counterpart differs
// from the copy (SymbolState knows which parts of each scope still equal
// which copy), so it costs what differs from the current state, not the
// whole state.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "replay/state/SymbolState.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

struct StateCheckpoint {
    Moment moment = kBeforeFirstMoment;  // the state after applying this moment
    // Every source scope of the state, sorted by name; shared with the
    // checkpoints before and after while the source stays unchanged.
    std::vector<std::shared_ptr<const SourceCopy>> sources;
    const SourceCopy* sourceNamed(const std::string& name) const;
};

// Copies the state's tree (the current source and function are not part of
// it: they follow from the moment), reusing the copies of the sources the
// state still holds unchanged.
StateCheckpoint captureState(const SymbolState& state, Moment moment);
// Makes the state's tree equal to the copy's, rebuilding the sources that
// differ, and selects its moment.
void restoreState(SymbolState& state, const StateCheckpoint& checkpoint);
// The scope of one source as the copy holds it; empty when the copy has
// none of that name.
std::shared_ptr<tableSymbol::BaseScope> restoreSourceScope(const StateCheckpoint& checkpoint,
                                                           const std::string& sourceName);

// Checkpoints kept outside the process's memory (an index file), at the
// moments 0, K, 2K, ..., each read when asked for.
class CheckpointSource {
  public:
    virtual ~CheckpointSource() = default;
    virtual int interval() const = 0;
    virtual std::size_t count() const = 0;
    // The checkpoint at moment slot * interval(); throws std::exception
    // when it cannot be read.
    virtual std::shared_ptr<const StateCheckpoint> at(std::size_t slot) const = 0;
};

// Checkpoints at the moments 0, K, 2K, ... Filled by a walk over the whole
// timeline (usually on a thread of its own) and read by the replay at the
// same time: the list is guarded by a mutex, and a checkpoint never changes
// once stored. When the copies outgrow the memory budget, every other one is
// dropped and K doubles. kCheckpointSpacing and checkpointBudget() give
// the K and the budget the replay uses for a run.
class CheckpointStore {
  public:
    CheckpointStore(int interval, std::size_t memoryBudget);

    // Walks the timeline from the start with a state of its own, storing a
    // checkpoint every K moments; returns early when cancel is set.
    void build(std::shared_ptr<const Timeline> timeline, const std::atomic<bool>& cancel);

    // The checkpoint nearest at or before m; empty when none is stored yet.
    std::shared_ptr<const StateCheckpoint> atOrBefore(Moment m) const;
    // Stores a checkpoint taken elsewhere (the replay walking forward), when
    // it falls on the grid and is missing.
    void offer(const SymbolState& state, Moment m);
    bool onGrid(Moment m) const;

    int interval() const;
    std::size_t bytes() const;
    std::size_t count() const;
    // True once build has walked the whole timeline.
    bool complete() const { return built; }

    // Takes every checkpoint from a source instead of a walk: the store is
    // complete at once, reads a checkpoint from the source when asked for
    // it and keeps the last few read (kRecentFromSource), so that its
    // memory stays that of a few states whatever the run's length.
    void adopt(std::shared_ptr<const CheckpointSource> source);
    // The checkpoints stored, in order of moment: what an index file keeps.
    std::vector<std::shared_ptr<const StateCheckpoint>> stored() const;
    static constexpr std::size_t kRecentFromSource = 16;

  private:
    void store(std::shared_ptr<const StateCheckpoint> checkpoint);
    void thinOut();  // under mutex
    // Counts the copies a stored checkpoint holds, and forgets them when it
    // goes; under mutex.
    void hold(const StateCheckpoint& checkpoint);
    void release(const StateCheckpoint& checkpoint);
    void hold(const void* part, std::size_t size);
    void release(const void* part, std::size_t size);
    template <typename Visit>
    static void forEachPart(const StateCheckpoint& checkpoint, const Visit& visit);
    std::shared_ptr<const StateCheckpoint> fromSource(std::size_t slot) const;  // under mutex

    mutable std::mutex mutex;
    // K: changed under mutex, read without it by the grid checks.
    std::atomic<int> every;
    std::size_t budget;
    // The bytes of the distinct copies the stored checkpoints hold, and how
    // many of them hold each copy.
    std::size_t totalBytes = 0;                            // under mutex
    std::unordered_map<const void*, std::size_t> holders;  // under mutex: by part
    // Index i holds the checkpoint at moment i * every (or nothing yet).
    std::vector<std::shared_ptr<const StateCheckpoint>> checkpoints;  // under mutex
    std::atomic<bool> built{false};
    std::shared_ptr<const CheckpointSource> source;  // under mutex; set once by adopt
    mutable std::atomic<bool> sourceFaultSaid{false};
    // The checkpoints last read from the source, the newest last.
    mutable std::vector<std::pair<std::size_t, std::shared_ptr<const StateCheckpoint>>>
        recent;  // under mutex
};

// The spacing K of a run's checkpoints: a goto replays at most K - 1
// moments after restoring one (kCheckpointSpacing), unless the budget below
// made the store widen it.
constexpr Moment kCheckpointSpacing = 4096;
// The memory the checkpoints of a run of `moments` moments may take: a
// fixed part and a part per moment, so that the spacing holds on long runs
// of a small state and widens only where each interval changes much.
constexpr std::size_t kCheckpointBudgetFixed = std::size_t{16} << 20;
constexpr std::size_t kCheckpointBudgetPerMoment = 32;
std::size_t checkpointBudget(Moment moments);

// One source's variables as they stood right after a moment of that
// source: its scope restored from the nearest checkpoint and brought
// forward by that source's moments only. A moment changes nothing outside
// its own source, so this equals the whole state's view of that source.
std::unique_ptr<SymbolState> sourceStateAt(std::shared_ptr<const Timeline> timeline,
                                           const CheckpointStore* checkpoints, Moment moment);

}  // namespace orvreplay
