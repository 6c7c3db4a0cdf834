/*
 * Checks a set of 64-bit ids against std::set as the reference. Ids go in through add, or into a
 * second set that is then absorbed, and seal comes before the questions about size, membership and
 * rank. A separate test follows the mark for other values through absorb.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "replay/load/fast/LoadIndex.h"

namespace orvreplay::fastload {
namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// A negative step gives falling ids: rising(1000, 1000, -1) runs from 1000 down to 1. Callers keep
// first + i * step within 64 bits, as signed overflow is undefined.
std::vector<std::int64_t> rising(std::int64_t first, std::int64_t count, std::int64_t step = 1) {
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < count; ++i) ids.push_back(first + i * step);
    return ids;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SetCase {
    std::string label;
    std::vector<std::int64_t> ids;       // added to the set itself
    std::vector<std::int64_t> absorbed;  // added to a second set, then absorbed
};

// Ids next to each given one, and the extremes: where a window's edges lie.
std::set<std::int64_t> probesAround(const std::set<std::int64_t>& ids) {
    // With no ids given these seven remain, so the empty set is still asked about ids it must not
    // hold.
    std::set<std::int64_t> probes{kLowest, kLowest + 1, -1, 0, 1, kHighest - 1, kHighest};
    for (const std::int64_t id : ids) {
        for (std::int64_t delta = -65; delta <= 65; ++delta) {
            // The bound is moved instead of the id, since id + delta could overflow. For id
            // kLowest + 64 and delta -65 the bound is kLowest + 65, so that probe is skipped.
            const bool fits = delta < 0 ? id >= kLowest - delta : id <= kHighest - delta;
            if (fits) probes.insert(id + delta);
        }
    }
    return probes;
}

TEST(StackMomentSetTest, HoldsExactlyTheIdsAddedWhateverTheirSpread) {
    const std::vector<SetCase> cases = {
        {"empty", {}, {}},
        {"rising one by one", rising(1, 1000), {}},
        {"falling: every id below the first", rising(1000, 1000, -1), {}},
        {"repeated ids count once", joined(rising(5, 100), rising(5, 100)), {}},
        {"a dense run, then ids far beyond any window",
         rising(1, 200),
         {std::int64_t{1} << 40, (std::int64_t{1} << 40) + 1, kHighest}},
        {"sparse and hostile", {kHighest, kLowest, 0, -1, 1, kHighest - 1, 1 << 30}, {}},
        {"a gap the window may bridge", joined(rising(0, 64), rising(4000, 64)), {}},
        {"halves in order", rising(1, 500), rising(501, 500)},
        {"the absorbed half below the first", rising(501, 500), rising(1, 500)},
        {"halves sharing ids", rising(1, 300), rising(200, 300)},
        {"only the absorbed half", {}, rising(-50, 100)},
        {"an absorbed half spread far", rising(1, 10), rising(kLowest, 3, kHighest / 3)},
        {"a window at the top of the range, with ids below it",
         {kHighest - 5, kHighest - 200, kHighest - 100, kHighest, kHighest - 199},
         {}},
    };
    for (const SetCase& c : cases) {
        StackMomentSet set;
        for (const std::int64_t id : c.ids) set.add(id);
        StackMomentSet other;
        for (const std::int64_t id : c.absorbed) other.add(id);
        // Runs even when the second set is empty, so absorbing nothing must change nothing.
        set.absorb(other);
        set.seal();

        // std::set drops repeats and sorts, which gives both size and ranks: 1 to 300 with 200 to
        // 499 makes 499 ids, not 600.
        std::set<std::int64_t> expected(c.ids.begin(), c.ids.end());
        expected.insert(c.absorbed.begin(), c.absorbed.end());
        EXPECT_EQ(set.size(), expected.size()) << c.label;
        for (const std::int64_t probe : probesAround(expected)) {
            EXPECT_EQ(set.contains(probe), expected.count(probe) == 1)
                << c.label << ": id " << probe;
        }
        // Each id's rank is its place in ascending order.
        std::uint32_t place = 0;
        // Only held ids are asked for a rank. In the falling case id 1 is added last and still has
        // rank 0.
        for (const std::int64_t id : expected) {
            EXPECT_EQ(set.rank(id), place) << c.label << ": id " << id;
            ++place;
        }
    }
}

TEST(StackMomentSetTest, OtherValuesAndUntouchedAreKeptApartFromTheIds) {
    StackMomentSet set;
    EXPECT_TRUE(set.untouched());
    set.noteOtherValue();
    EXPECT_FALSE(set.untouched());

    StackMomentSet other;
    other.add(7);
    EXPECT_FALSE(other.untouched());
    StackMomentSet plain;
    plain.absorb(other);
    plain.seal();
    EXPECT_FALSE(plain.hasOtherValues());
    EXPECT_TRUE(plain.contains(7));

    StackMomentSet flagged;
    // The absorbed set holds the mark and no id, so the mark must carry over without counting
    // towards the size.
    flagged.absorb(set);
    flagged.seal();
    EXPECT_TRUE(flagged.hasOtherValues());
    EXPECT_EQ(flagged.size(), 0U);
}

}  // namespace
}  // namespace orvreplay::fastload
