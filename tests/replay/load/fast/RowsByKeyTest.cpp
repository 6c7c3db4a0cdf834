// The look-up of a table's rows by the ids they carry: every id finds
// exactly its rows, in row order, whether the ids run one by one, leave gaps,
// repeat, or spread over the whole 64-bit range; close ids find their first
// row without a search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "replay/load/fast/LoadIndex.h"

namespace orvreplay::fastload {
namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

struct KeyCase {
    std::string label;
    std::vector<std::int64_t> keys;  // the key of row 0, 1, ...
};

std::vector<std::int64_t> spread(std::int64_t first, int count, std::int64_t step) {
    std::vector<std::int64_t> keys;
    for (int i = 0; i < count; ++i) keys.push_back(first + i * step);
    return keys;
}

// Half of a million-wide range taken at random-looking places, as ids drawn
// from one sequence shared by several tables are.
std::vector<std::int64_t> shared(int count) {
    std::vector<std::int64_t> keys;
    std::uint64_t state = 7;
    std::int64_t at = 1200;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        at += 1 + static_cast<std::int64_t>(state >> 60);
        keys.push_back(at);
    }
    return keys;
}

std::vector<KeyCase> cases() {
    std::vector<std::int64_t> repeated = spread(10, 50, 1);
    const std::vector<std::int64_t> again = spread(20, 10, 1);
    repeated.insert(repeated.end(), again.begin(), again.end());
    std::vector<std::int64_t> skewed = spread(0, 3000, 1);
    skewed.push_back(std::int64_t{1} << 50);
    return {
        {"none", {}},
        {"one by one from 1", spread(1, 5000, 1)},
        {"one by one from a negative id", spread(-2500, 5000, 1)},
        {"with small gaps", spread(3, 4000, 3)},
        {"repeated ids", repeated},
        {"falling", spread(9000, 3000, -2)},
        {"shared with other tables", shared(20000)},
        {"far apart", spread(-(std::int64_t{1} << 61), 4000, std::int64_t{1} << 49)},
        {"the extremes", {kHighest, kLowest, 0, kHighest, -1, kLowest + 1, 1}},
        {"dense but for one far id", skewed},
    };
}

// The index of the rows, built at once, or from parts (runs of the table
// read apart, their rows numbered from 0 each) joined in order.
RowsByKey indexOf(const std::vector<std::int64_t>& keys, std::size_t parts) {
    RowsByKey index;
    const std::size_t perPart = keys.size() / parts + 1;
    for (std::size_t first = 0; first < keys.size(); first += perPart) {
        RowsByKey part;
        const std::size_t last = std::min(keys.size(), first + perPart);
        for (std::size_t row = first; row < last; ++row)
            part.add(static_cast<std::uint32_t>(row - first), keys[row]);
        index.absorb(part, static_cast<std::uint32_t>(first));
    }
    index.seal();
    return index;
}

TEST(RowsByKey, EachIdFindsExactlyItsRowsInRowOrder) {
    for (const KeyCase& c : cases()) {
        for (const std::size_t parts : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            SCOPED_TRACE(c.label + ", in " + std::to_string(parts) + " parts");
            const RowsByKey index = indexOf(c.keys, parts);
            const bool closeIds = c.label == "one by one from 1" ||
                                  c.label == "one by one from a negative id" ||
                                  c.label == "repeated ids";
            std::map<std::int64_t, std::vector<std::uint32_t>> expected;
            for (std::uint32_t row = 0; row < c.keys.size(); ++row)
                expected[c.keys[row]].push_back(row);
            std::set<std::int64_t> probes{kLowest, kHighest, 0, -1, 1};
            for (const std::int64_t key : c.keys) {
                for (const std::int64_t delta : {-1, 0, 1}) {
                    const bool fits = delta < 0 ? key > kLowest : delta == 0 || key < kHighest;
                    if (fits) probes.insert(key + delta);
                }
            }
            // Each probe alone, and with a hint carried from probe to probe:
            // rising, and back and forth.
            RowsByKey::Hint rising;
            RowsByKey::Hint wandering;
            std::vector<std::int64_t> scrambled(probes.begin(), probes.end());
            for (std::size_t i = 0; i < scrambled.size(); i += 3)
                std::swap(scrambled[i], scrambled[scrambled.size() - 1 - i]);
            auto scrambledProbe = scrambled.begin();
            for (const std::int64_t probe : probes) {
                const auto wanted = expected.find(probe);
                const std::vector<std::uint32_t> want =
                    wanted == expected.end() ? std::vector<std::uint32_t>{} : wanted->second;
                std::vector<std::uint32_t> found;
                index.forEach(probe, [&](std::uint32_t row) { found.push_back(row); });
                EXPECT_EQ(found, want) << "id " << probe;
                // Ids that number the rows or lie close find their first row
                // without a search; a prefetch is safe for any id.
                std::uint32_t first = 0;
                if (index.firstRowOf(probe, first)) {
                    ASSERT_FALSE(want.empty()) << "id " << probe;
                    EXPECT_EQ(first, want.front()) << "id " << probe;
                } else {
                    EXPECT_TRUE(want.empty() || !closeIds) << "id " << probe;
                }
                index.prefetch(probe, 0);
                index.prefetch(probe, 1);
                found.clear();
                index.forEach(
                    probe, [&](std::uint32_t row) { found.push_back(row); }, rising);
                EXPECT_EQ(found, want) << "id " << probe << ", rising";
                const std::int64_t other = *scrambledProbe++;
                const auto otherWanted = expected.find(other);
                found.clear();
                index.forEach(
                    other, [&](std::uint32_t row) { found.push_back(row); }, wandering);
                EXPECT_EQ(found, otherWanted == expected.end() ? std::vector<std::uint32_t>{}
                                                               : otherWanted->second)
                    << "id " << other << ", back and forth";
            }
        }
    }
}

}  // namespace
}  // namespace orvreplay::fastload
