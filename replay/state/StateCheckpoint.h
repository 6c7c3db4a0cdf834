#pragma once
// A compact copy of the whole symbol state at one moment, and the store of
// the copies taken every K moments. A copy is a byte string (names, values
// and ids written in order, depth first), a few bytes per symbol, so that
// many fit in little memory; restoring one rebuilds the tree exactly as it
// stood, scope maps and id indexes included.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "replay/state/SymbolState.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

struct StateCheckpoint {
    Moment moment = kBeforeFirstMoment;  // the state after applying this moment
    std::string bytes;
    // Where each source's scope starts in bytes, so one source is restored
    // alone.
    std::vector<std::pair<std::string, std::size_t>> sourceOffsets;
};

// Copies the state's tree (the current source and function are not part of
// it: they follow from the moment).
StateCheckpoint captureState(const SymbolState& state, Moment moment);
// Replaces the state's tree with the copy and selects its moment.
void restoreState(SymbolState& state, const StateCheckpoint& checkpoint);
// The scope of one source as the copy holds it; empty when the copy has
// none of that name.
std::shared_ptr<tableSymbol::BaseScope> restoreSourceScope(const StateCheckpoint& checkpoint,
                                                           const std::string& sourceName);

// Checkpoints at the moments 0, K, 2K, ... Filled by a walk over the whole
// timeline (usually on a thread of its own) and read by the replay at the
// same time: the list is guarded by a mutex, and a checkpoint never changes
// once stored. When the copies outgrow the memory budget, every other one is
// dropped and K doubles.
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

  private:
    void store(std::shared_ptr<const StateCheckpoint> checkpoint);
    void thinOut();  // under mutex

    mutable std::mutex mutex;
    // K: changed under mutex, read without it by the grid checks.
    std::atomic<int> every;
    std::size_t budget;
    std::size_t totalBytes = 0;  // under mutex
    // Index i holds the checkpoint at moment i * every (or nothing yet).
    std::vector<std::shared_ptr<const StateCheckpoint>> checkpoints;  // under mutex
    std::atomic<bool> built{false};
};

// One source's variables as they stood right after a moment of that
// source: its scope restored from the nearest checkpoint and brought
// forward by that source's moments only. A moment changes nothing outside
// its own source, so this equals the whole state's view of that source.
std::unique_ptr<SymbolState> sourceStateAt(std::shared_ptr<const Timeline> timeline,
                                           const CheckpointStore* checkpoints, Moment moment);

}  // namespace orvreplay
