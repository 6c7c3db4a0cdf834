// The step index of the variable cache: every step finds exactly the rows of
// its last group in load order, whatever order the steps were loaded in.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "replay/timeline/VariableCache.h"

namespace {

// Checks that a cache of variable rows finds the right rows for a step, whatever the order of
// loading. Consecutive rows of one step form a group, and a later group of the same step replaces
// the earlier one. Rows are appended first; finishLoad() then closes the last group, drops the
// replaced rows and lays the rest out by step, after which rowsAt() serves the look-ups. The tests
// cover look-ups before and after that call, walks that carry a hint, rows given as interned
// texts, the layout of the value texts, and reuse after clear().
struct IndexCase {
    const char* name;
    std::vector<std::pair<int, std::string>> loaded;  // step and value, in load order
    std::vector<std::pair<int, std::vector<std::string>>> expected;  // step and its values
    // Counts the steps that have rows, not the runs loaded: steps 4, 4, 6, 4, 2 form four runs but
    // leave three groups.
    std::size_t groups;
};

// Copies the texts into strings of its own, so the result can be compared without depending on the
// cache. A step without rows gives an empty list.
std::vector<std::string> valuesAt(const orvreplay::VariableCache& cache, int step) {
    std::vector<std::string> values;
    for (const auto& row : cache.rowsAt(step)) values.emplace_back(cache.valueText(row));
    return values;
}

// Leaves the load unfinished on purpose: the last group is still open, and the caller decides when
// to call finishLoad(). Every row gets its own variable id and name, so no two rows describe the
// same variable. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
orvreplay::VariableCache load(const std::vector<std::pair<int, std::string>>& rows) {
    orvreplay::VariableCache cache;
    int id = 0;
    for (const auto& [step, value] : rows) {
        EXPECT_TRUE(
            cache.append(step, "LOCAL", "V" + std::to_string(id), "Numeric", value, id, 0, 0));
        ++id;
    }
    return cache;
}

TEST(VariableCacheIndex, EachStepFindsTheRowsOfItsLastGroup) {
    const std::vector<IndexCase> cases = {
        {"ascending steps",
         {{1, "a"}, {1, "b"}, {2, "c"}, {5, "d"}},
         {{1, {"a", "b"}}, {2, {"c"}}, {5, {"d"}}, {3, {}}, {0, {}}, {6, {}}},
         3},
        {"descending steps",
         {{9, "a"}, {7, "b"}, {7, "c"}, {3, "d"}},
         {{9, {"a"}}, {7, {"b", "c"}}, {3, {"d"}}, {8, {}}},
         3},
        {"a step that comes back replaces its group",
         {{4, "old1"}, {4, "old2"}, {6, "x"}, {4, "new"}, {2, "y"}},
         {{4, {"new"}}, {6, {"x"}}, {2, {"y"}}},
         3},
        {"a step back three times keeps the last",
         {{1, "a"}, {2, "b"}, {1, "c"}, {2, "d"}, {1, "e"}, {1, "f"}},
         {{1, {"e", "f"}}, {2, {"d"}}},
         2},
        {"negative and extreme steps",
         {{-5, "n"}, {0, "z"}, {2147483647, "max"}, {-2147483647 - 1, "min"}},
         {{-5, {"n"}}, {0, {"z"}}, {2147483647, {"max"}}, {-2147483647 - 1, {"min"}}, {1, {}}},
         4},
        {"nothing loaded", {}, {{0, {}}, {1, {}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvreplay::VariableCache cache = load(c.loaded);
        cache.finishLoad();
        EXPECT_EQ(cache.groupCount(), c.groups);
        // The rows of a group replaced go once the load finishes.
        std::size_t kept = 0;
        for (const auto& [step, values] : c.expected) {
            // The sum of the expected values equals the row count only because each case lists
            // every step it loads; steps without rows add nothing. In the case where step 4 comes
            // back, old1 and old2 are gone and three of five rows remain.
            EXPECT_EQ(valuesAt(cache, step), values) << "step " << step;
            kept += values.size();
        }
        EXPECT_EQ(cache.rowCount(), kept);
    }
}

TEST(VariableCacheIndex, ClosedGroupsAreFoundBeforeTheLoadFinishes) {
    // Groups closed so far answer already; a step that came back answers
    // with its latest group.
    orvreplay::VariableCache cache = load({{3, "a"}, {1, "b"}, {3, "c"}, {8, "d"}});
    // The second group of step 3 was closed when step 8 began, so "c" is already found here. Step
    // 8 is still open at this point and is asked for only after finishLoad().
    EXPECT_EQ(valuesAt(cache, 3), std::vector<std::string>{"c"});
    EXPECT_EQ(valuesAt(cache, 1), std::vector<std::string>{"b"});
    cache.finishLoad();
    EXPECT_EQ(valuesAt(cache, 8), std::vector<std::string>{"d"});
    EXPECT_EQ(valuesAt(cache, 3), std::vector<std::string>{"c"});
}

TEST(VariableCacheIndex, AWalkWithAHintFindsWhatEachLookUpFinds) {
    // Steps 0, 3, 6, ... 297 loaded; walks that ascend, skip, repeat, go
    // back and leave the range, as the moments of a timeline ask for them.
    std::vector<std::pair<int, std::string>> rows;
    for (int step = 0; step < 300; step += 3) rows.emplace_back(step, "v" + std::to_string(step));
    orvreplay::VariableCache cache = load(rows);
    cache.finishLoad();
    // Besides steps that have rows, the walks ask for steps between them, such as 1 and 298, and
    // for steps outside the range, such as -10 and 3000, where both kinds of look-up must find
    // nothing.
    const std::vector<std::vector<int>> walks = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},  {0, 3, 3, 3, 150, 297, 298, 400}, {297, 150, 0, -5, 6, 9},
        {-10, 0, 299, 300, 3, 297, 296}, {12, 11, 13, 12, 15, 3, 3000},    {}};
    for (const auto& walk : walks) {
        // The hint starts at 0 for each walk and is handed on from one look-up to the next.
        // Comparing with a look-up that has no hint shows that a hint left by another step, even a
        // later one, does not change the result.
        std::size_t hint = 0;
        for (const int step : walk) {
            std::vector<std::string> hinted;
            for (const auto& row : cache.rowsAt(step, hint))
                hinted.emplace_back(cache.valueText(row));
            EXPECT_EQ(hinted, valuesAt(cache, step)) << "step " << step;
        }
    }
}

TEST(VariableCacheIndex, RowsOfInternedTextsReadAsAppendedOnes) {
    orvreplay::VariableCache appended;
    orvreplay::VariableCache interned;
    ASSERT_TRUE(appended.append(4, "LOCAL", "A", "Numeric", "1", 7, 0, 0));
    ASSERT_TRUE(appended.append(4, "STATIC", "A", "Character", "x", 8, 7, 1));
    // Texts are interned in the order the appended rows bring them, with STATIC and Character only
    // after the first row, so both caches meet them in the same order. The comparisons of
    // modifier, name and type below rely on that.
    const orvreplay::TextId local = interned.internText("LOCAL");
    const orvreplay::TextId name = interned.internText("A");
    const orvreplay::TextId numeric = interned.internText("Numeric");
    ASSERT_TRUE(interned.appendInterned(4, local, name, numeric, "1", 7, 0, 0));
    const orvreplay::TextId statics = interned.internText("STATIC");
    const orvreplay::TextId character = interned.internText("Character");
    ASSERT_TRUE(interned.appendInterned(4, statics, name, character, "x", 8, 7, 1));
    appended.finishLoad();
    interned.finishLoad();
    ASSERT_EQ(interned.rowsAt(4).size(), 2u);
    // This iterator moves along with the loop over the interned rows, pairing rows by their
    // position within the step.
    auto a = appended.rowsAt(4).begin();
    for (const auto& row : interned.rowsAt(4)) {
        EXPECT_EQ(row.modifier, a->modifier);
        EXPECT_EQ(row.name, a->name);
        EXPECT_EQ(row.type, a->type);
        EXPECT_EQ(interned.valueText(row), appended.valueText(*a));
        EXPECT_EQ(row.variableId, a->variableId);
        ++a;
    }
    // A is used by both rows and must count once in either cache.
    EXPECT_EQ(interned.distinctTextCount(), appended.distinctTextCount());
}

// Rows loaded in another order than their steps' are laid out by step once
// the load finishes, with their value texts in the same order, so that a
// walk over the steps reads both front to back. Texts that many rows share
// stay shared: the copy would outgrow the texts.
TEST(VariableCacheIndex, RowsLoadedOutOfStepOrderAreLaidOutByStep) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "one text shared by every row" : "a text of each row");
        orvreplay::VariableCache cache;
        // All rows share this one record, so they differ only in step and value text.
        const std::uint32_t record = cache.addRecord(orvreplay::VariableRecord{0, 0, 0, 0, 1, 0});
        orvreplay::ValueRef sharedText = 0;
        ASSERT_TRUE(cache.values().append(std::string(100, 's'), sharedText));
        constexpr int kSteps = 1000;
        // Loading from step 1000 down to 1 is the exact reverse of the order expected afterwards.
        for (int step = kSteps; step > 0; --step) {
            orvreplay::ValueRef text = sharedText;
            if (!shared) {
                if (step % 10 == 0) {
                    // Every tenth step stores a deferred text: a place, a length and a hash
                    // instead of characters. For step 30 these are 30, 5000 and 210, and the
                    // layout must carry them over unchanged.
                    ASSERT_TRUE(cache.values().appendDeferred(step, 5000, step * 7, text));
                } else {
                    ASSERT_TRUE(cache.values().append("v" + std::to_string(step), text));
                }
            }
            ASSERT_TRUE(cache.appendRecorded(step, record, text));
        }
        const std::size_t textBytes = cache.values().used();
        cache.finishLoad();
        // Laying out may not enlarge the texts. One copy per row of the shared text would take
        // 100,000 bytes where a single 100-byte text was stored.
        EXPECT_LE(cache.values().used(), textBytes);
        std::uint32_t before = 0;
        for (int step = 1; step <= kSteps; ++step) {
            const auto rows = cache.rowsAt(step);
            ASSERT_EQ(rows.size(), 1u) << step;
            const orvreplay::ValueSpan text = (*rows.begin()).valueAsString;
            if (shared) {
                EXPECT_EQ(cache.valueText(text), std::string(100, 's'));
                continue;
            }
            // Offsets must rise strictly from step to step, which proves the texts were moved: in
            // load order they would fall. The first comparison is with 0, so the text of step 1
            // has to start beyond offset 0. Rows sharing one text have left the loop body by now,
            // as their offsets need not differ.
            EXPECT_GT(text.offset, before) << step;
            before = text.offset;
            if (step % 10 == 0) {
                // Deferred entries are checked through their place and hash, and no characters are
                // read for them here.
                ASSERT_TRUE(text.deferred()) << step;
                EXPECT_EQ(text.size(), 5000u);
                std::uint64_t place = 0;
                std::uint64_t hash = 0;
                cache.values().deferredAt(text, place, hash);
                EXPECT_EQ(place, static_cast<std::uint64_t>(step));
                EXPECT_EQ(hash, static_cast<std::uint64_t>(step) * 7);
            } else {
                EXPECT_EQ(cache.valueText(text), "v" + std::to_string(step));
            }
        }
    }
}

TEST(VariableCacheIndex, ClearForgetsEveryStep) {
    orvreplay::VariableCache cache = load({{2, "a"}, {1, "b"}});
    cache.finishLoad();
    cache.clear();
    // Both the index and the rows must be gone, and the cache must then accept a new load: step 2
    // finds only "again", with nothing left of the old "a".
    EXPECT_EQ(cache.groupCount(), 0u);
    EXPECT_TRUE(valuesAt(cache, 2).empty());
    ASSERT_TRUE(cache.append(2, "LOCAL", "V", "Numeric", "again", 1, 0, 0));
    cache.finishLoad();
    EXPECT_EQ(valuesAt(cache, 2), std::vector<std::string>{"again"});
}

}  // namespace
