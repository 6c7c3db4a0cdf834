// A checkpoint store that takes its checkpoints from a source (an index
// file): complete at once, on the source's grid; it asks the source again
// only for checkpoints it no longer keeps (the last few read), takes no
// checkpoint offered by the replay, and a checkpoint the source cannot
// read gives the one before it instead.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "replay/state/StateCheckpoint.h"

namespace orvreplay {
namespace {

// Checkpoints of no source scope at every `every` moments, counting the
// reads of each slot; the slots in `unreadable` throw.
class CountingSource : public CheckpointSource {
  public:
    CountingSource(int every, std::size_t count) : every(every), slots(count) {}
    int interval() const override { return every; }
    std::size_t count() const override { return slots; }
    std::shared_ptr<const StateCheckpoint> at(std::size_t slot) const override {
        ++reads[slot];
        if (unreadable.count(slot) != 0) throw std::runtime_error("damaged");
        auto checkpoint = std::make_shared<StateCheckpoint>();
        checkpoint->moment = static_cast<Moment>(slot) * every;
        return checkpoint;
    }
    mutable std::map<std::size_t, int> reads;
    std::map<std::size_t, bool> unreadable;

  private:
    int every;
    std::size_t slots;
};

TEST(CheckpointSource, TheStoreReadsACheckpointAgainOnlyOnceItLetItGo) {
    const auto source = std::make_shared<CountingSource>(100, 50);
    CheckpointStore store(4096, 1 << 20);
    store.adopt(source);
    EXPECT_TRUE(store.complete());
    EXPECT_EQ(store.interval(), 100);
    EXPECT_EQ(store.count(), 50u);
    EXPECT_EQ(store.atOrBefore(-1), nullptr);
    const struct Case {
        Moment asked;
        Moment found;
    } cases[] = {{0, 0}, {99, 0}, {100, 100}, {4999, 4900}, {1000000, 4900}};
    for (const Case& c : cases) {
        const auto checkpoint = store.atOrBefore(c.asked);
        ASSERT_NE(checkpoint, nullptr) << c.asked;
        EXPECT_EQ(checkpoint->moment, c.found) << c.asked;
    }
    EXPECT_EQ(source->reads[0], 1) << "the slot was kept between two asks";
    // Past kRecentFromSource other slots, the first is read again.
    for (std::size_t slot = 1; slot <= CheckpointStore::kRecentFromSource; ++slot)
        store.atOrBefore(static_cast<Moment>(slot) * 100);
    store.atOrBefore(0);
    EXPECT_EQ(source->reads[0], 2);
}

TEST(CheckpointSource, TheReplaysOffersAreNotTaken) {
    const auto source = std::make_shared<CountingSource>(10, 3);
    CheckpointStore store(10, 1 << 20);
    store.adopt(source);
    const SymbolState state(TimelineBuilder().finish());
    store.offer(state, 40);  // on the grid, past the source's last slot
    EXPECT_EQ(store.count(), 3u);
    EXPECT_TRUE(store.stored().empty());
    EXPECT_EQ(store.atOrBefore(45)->moment, 20);
}

TEST(CheckpointSource, ACheckpointThatCannotBeReadGivesTheOneBefore) {
    const auto source = std::make_shared<CountingSource>(10, 5);
    source->unreadable = {{3, true}, {2, true}};
    CheckpointStore store(10, 1 << 20);
    store.adopt(source);
    const auto checkpoint = store.atOrBefore(35);
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(checkpoint->moment, 10);
    source->unreadable[0] = true;
    source->unreadable[1] = true;
    EXPECT_EQ(store.atOrBefore(25), nullptr) << "none readable: the move starts from the start";
}

}  // namespace
}  // namespace orvreplay
