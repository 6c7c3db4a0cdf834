/*
 * Builds a checkpoint store with a chosen spacing and budget, then compares states reached by
 * different moves with those of a plain forward walk. The forward walk must come first: it leaves
 * one digest per sampled moment in a map, and each later visit looks its moment up there. Digests
 * carry the comparison; the full texts are rendered only after a mismatch, to name the first line
 * apart.
 */
#include "fuzz/support/StateEquivalence.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/StateRendering.h"
#include "replay/state/PositionedState.h"

namespace qxfuzz {
namespace {

using orvreplay::kBeforeFirstMoment;
using orvreplay::Moment;
using orvreplay::PositionedState;

constexpr int kMostCheckpoints = 48;
constexpr int kRandomSamples = 10;
constexpr std::size_t kAmpleBudget = std::size_t{16} << 20;
// About one checkpoint of a small state: the store thins out at once.
constexpr std::size_t kTightBudget = 2048;

// Moments to compare: both ends, both sides of a few checkpoints, and some
// anywhere; ascending, each once.
std::vector<Moment> sampleMoments(Moment count, int interval, Choices& choices) {
    std::vector<Moment> samples = {kBeforeFirstMoment, count - 1};
    for (int i = 0; i < kRandomSamples; ++i) samples.push_back(choices.below(count));
    for (int i = 0; i < 2; ++i) {
        // With 100 moments and an interval of 8, a draw of 5 gives 40 and 41, while a draw of 20
        // gives 160, and both samples are clamped to 99.
        const Moment grid = static_cast<Moment>(choices.below(kMostCheckpoints)) * interval;
        samples.push_back(std::min(grid, count - 1));
        samples.push_back(std::min(grid + 1, count - 1));
    }
    // Sorting must come before std::unique, which only drops neighbouring duplicates, and the
    // forward walk relies on the ascending order.
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    return samples;
}

void shuffle(std::vector<Moment>& moments, Choices& choices) {
    for (std::size_t i = moments.size(); i > 1; --i)
        std::swap(moments[i - 1],
                  moments[static_cast<std::size_t>(choices.below(static_cast<int>(i)))]);
}

class Comparison {
  public:
    // The watched names are held by reference, so the caller's vector must outlive the comparison.
    Comparison(std::shared_ptr<const orvreplay::Timeline> timeline,
               const std::vector<std::string>& watched)
        : timeline(std::move(timeline)), watched(watched) {}

    // The forward walk's digest at every sample.
    void walkForward(const std::vector<Moment>& samples) {
        PositionedState forward(timeline, nullptr);
        // The samples must ascend, so that this state only ever moves ahead.
        for (const Moment m : samples) {
            forward.moveTo(m);
            expected[m] = stateDigest(forward, watched);
        }
    }

    void visit(PositionedState& state, Moment m, const char* road) {
        state.moveTo(m);
        require(state.position() == m, "a move did not reach its moment");
        // at() throws for a moment the forward walk did not sample, so visits must stay within the
        // samples.
        if (stateDigest(state, watched) == expected.at(m)) return;
        // Only the digest was kept, so the expected state is walked to again, this time straight
        // to the moment.
        PositionedState forward(timeline, nullptr);
        forward.moveTo(m);
        std::fprintf(
            stderr, "state at moment %d reached %s differs from the forward walk: %s\n", m, road,
            firstDifference(stateText(forward, watched), stateText(state, watched)).c_str());
        require(false, "the state at a moment depends on the road to it");
    }

  private:
    std::shared_ptr<const orvreplay::Timeline> timeline;
    const std::vector<std::string>& watched;
    std::map<Moment, std::uint64_t> expected;
};

}  // namespace

std::shared_ptr<orvreplay::CheckpointStore> buildCheckpoints(
    const std::shared_ptr<const orvreplay::Timeline>& timeline, Choices& choices) {
    // Rounded up so that the interval covers the whole timeline: 1000 moments give 1047 / 48 = 21,
    // and 48 steps of 21 reach 1008. An empty timeline gives 0, and the drawn interval of at least
    // 1 wins.
    const int fewest = (timeline->size() + kMostCheckpoints - 1) / kMostCheckpoints;
    const int interval = std::max(1 + choices.below(8), fewest);
    const std::size_t budget = choices.oneIn(4) ? kTightBudget : kAmpleBudget;
    auto store = std::make_shared<orvreplay::CheckpointStore>(interval, budget);
    const std::atomic<bool> cancel{false};
    store->build(timeline, cancel);
    require(store->complete(), "a checkpoint build that was not cancelled did not complete");
    // A single checkpoint may be larger than the whole budget, so the limit binds only from two
    // checkpoints on.
    require(store->bytes() <= budget || store->count() <= 1,
            "the checkpoints outgrew their memory budget");
    return store;
}

void requireSameStateOnEveryRoad(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                                 const std::shared_ptr<orvreplay::CheckpointStore>& checkpoints,
                                 const std::vector<std::string>& watched, Choices& choices) {
    const Moment count = timeline->size();
    // An empty timeline has no last moment to sample and no range to draw from.
    if (count == 0) return;
    std::vector<Moment> samples = sampleMoments(count, checkpoints->interval(), choices);
    Comparison comparison(timeline, watched);
    comparison.walkForward(samples);

    // Every move back restores a checkpoint and goes forward from there.
    PositionedState jumps(timeline, checkpoints, {0, 0});
    for (auto it = samples.rbegin(); it != samples.rend(); ++it)
        comparison.visit(jumps, *it, "by jumps back");
    shuffle(samples, choices);
    for (const Moment m : samples) comparison.visit(jumps, m, "by jumps in any order");

    // A short journal: undone where it reaches, restored where it does not.
    const Moment span = 1 + choices.below(4);
    // The span is drawn anew for each call, from 1 to 4 moments.
    PositionedState journaled(timeline, checkpoints, {span, 0});
    // Starting at the last moment, which is also the largest sample, makes the visits below move
    // backwards from the end.
    journaled.moveTo(count - 1);
    // The shuffle above left the samples scrambled; walking them in reverse goes steadily back
    // only once they ascend again.
    std::sort(samples.begin(), samples.end());
    for (auto it = samples.rbegin(); it != samples.rend(); ++it)
        comparison.visit(journaled, *it, "back with a short journal");
    shuffle(samples, choices);
    for (const Moment m : samples)
        comparison.visit(journaled, m, "with a short journal in any order");
}

}  // namespace qxfuzz
