// The variable queries of the replay engine: which symbols a frame level
// shows, and what a watched name denotes.

#include <gtest/gtest.h>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/timeline/VariableCache.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using orvreplay::ReplayHalvornEmulator;
using tableSymbol::Symbol;
using testsupport::RecordingBuilder;

// Keeps the order of the symbols, so comparisons check the order and the number of values too.
std::vector<std::string> valuesOf(const std::vector<std::shared_ptr<Symbol>>& symbols) {
    std::vector<std::string> values;
    for (const auto& symbol : symbols) values.push_back(symbol->getValue());
    return values;
}

// MAIN (level 0) calls SUB (level 1), which calls LEAF (level 2), each in
// its own source; the replay is advanced to LEAF.
class FrameQueries : public ::testing::Test {
  protected:
    // SUB and LEAF share SUB.PRG, while MAIN is alone in MAIN.PRG. The recording must be loaded
    // before the move.
    void SetUp() override {
        RecordingBuilder recording;
        recording.moment(1, "MAIN.PRG", "MAIN", 3, 0)
            .moment(2, "SUB.PRG", "SUB", 8, 1)
            .moment(3, "SUB.PRG", "LEAF", 20, 2);
        // L and S are each recorded twice with different values, so the value found tells which
        // frame or source answered.
        recording.change(1, 1, "LOCAL", "M", "Numeric", "main")
            .change(1, 2, "STATIC", "S", "Numeric", "main-static")
            .change(2, 3, "LOCAL", "L", "Numeric", "sub")
            .change(2, 4, "STATIC", "S", "Numeric", "sub-static")
            .change(3, 5, "LOCAL", "L", "Numeric", "leaf");
        emulator = std::make_unique<ReplayHalvornEmulator>(recording.build(),
                                                           RecordingBuilder::kExecutionId);
        emulator->loadDbToMem();
        // Positions count from 0, so 2 is the third moment, the one in LEAF; the assertion below
        // confirms it by the stack level.
        emulator->moveTo(2);
        ASSERT_EQ(emulator->getStackTrace().front()->getStackLevel(), 2);
    }
    std::unique_ptr<ReplayHalvornEmulator> emulator;
};

// The replay stays in LEAF and only the level asked for changes. Level 1 must give "sub" although
// LEAF has an L of its own.
TEST_F(FrameQueries, LocalsComeFromTheFrameOfTheLevel) {
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "leaf"},  // the current frame
        {1, "sub"},   // its caller
        {0, "main"},  // the outermost frame, in another source
        {7, "leaf"},  // no frame: the current function
    };
    for (const auto& [level, value] : cases) {
        EXPECT_EQ(valuesOf(emulator->getSymbols(tableSymbol::Local, level)),
                  std::vector<std::string>{value})
            << "level " << level;
    }
}

TEST_F(FrameQueries, SourceLevelVariablesComeFromTheCurrentSource) {
    for (int level : {0, 1, 2, 7}) {
        // Level 0 is MAIN's frame, whose source holds "main-static", yet the answer is
        // "sub-static": the level does not choose the source here.
        EXPECT_EQ(valuesOf(emulator->getSymbols(tableSymbol::Static, level)),
                  std::vector<std::string>{"sub-static"})
            << "level " << level;
        // The recording has no PUBLIC variable, so nothing may turn up from another storage class.
        EXPECT_TRUE(emulator->getSymbols(tableSymbol::Public, level).empty());
    }
}

TEST(EvalExpression, LocalFirstThenSourceAndOneLevelOfMembers) {
    RecordingBuilder recording;
    recording.moment(1, "P.PRG", "MAIN", 1, 0);
    // The last two arguments are the parent's id and the depth. NAME and ADDRESS (4, 1) are
    // members of CUSTOMER, which is change 4; CITY (6, 2) lies below ADDRESS, and MODE (8, 1)
    // below CONFIG.
    recording.change(1, 1, "STATIC", "X", "Numeric", "static-x")
        .change(1, 2, "LOCAL", "X", "Numeric", "local-x")
        .change(1, 3, "PRIVATE", "ONLYSOURCE", "Character", "src")
        .change(1, 4, "LOCAL", "CUSTOMER", "Object", "")
        .change(1, 5, "LOCAL", "NAME", "Character", "Ann", 4, 1)
        .change(1, 6, "LOCAL", "ADDRESS", "Object", "", 4, 1)
        .change(1, 7, "LOCAL", "CITY", "Character", "Oslo", 6, 2)
        .change(1, 8, "PRIVATE", "CONFIG", "Object", "")
        .change(1, 9, "PRIVATE", "MODE", "Character", "batch", 8, 1);
    ReplayHalvornEmulator emulator(recording.build(), RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    // The scopes are selected and filled directly, without moving the replay to a moment.
    emulator.selectSourceAndFunction("P.PRG", "MAIN");
    emulator.fillStackVariables(1);

    // X exists twice, and the local wins though the static was recorded first. NAME is found
    // inside a local object, MODE inside a source-level one.
    const std::vector<std::pair<std::string, std::string>> found = {
        {"X", "local-x"},
        {"ONLYSOURCE", "src"},
        {"NAME", "Ann"},
        {"MODE", "batch"},
    };
    for (const auto& [name, value] : found) {
        auto symbol = emulator.evalExpression(name);
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_EQ(symbol->getValue(), value) << name;
    }
    // CITY is two levels down, one more than the search goes, and x shows that case matters.
    for (const std::string name : {"CITY", "x", "MISSING", ""}) {
        EXPECT_EQ(emulator.evalExpression(name), nullptr) << name;
    }
}

TEST(VariableCache, GroupsRowsAndHoldsRepeatedTextsOnce) {
    orvreplay::VariableCache cache;
    for (int row = 0; row < 1000; ++row) {
        // row / 4 gives four neighbouring rows the same key, so 1000 rows make keys 0 to 249. The
        // name alternates between B and A, while each row has a value text of its own.
        ASSERT_TRUE(cache.append(row / 4, "LOCAL", row % 2 ? "A" : "B", "Numeric",
                                 std::to_string(row), row, 0, 0));
    }
    cache.finishLoad();
    EXPECT_EQ(cache.rowCount(), 1000u);
    EXPECT_EQ(cache.groupCount(), 250u);
    // The 1000 different values are not part of this count.
    EXPECT_EQ(cache.distinctTextCount(), 5u);  // "", LOCAL, A, B, Numeric
    const auto rows = cache.rowsAt(10);
    ASSERT_EQ(rows.size(), 4u);
    // Key 10 holds rows 40 to 43, so the first value is "40".
    EXPECT_EQ(cache.valueText(*rows.begin()), "40");
    EXPECT_EQ(cache.text((*rows.begin()).modifier), "LOCAL");
    // The last key is 249, so 250 gives an empty range. A text number beyond the stored ones
    // likewise gives an empty text.
    EXPECT_EQ(cache.rowsAt(250).size(), 0u);
    EXPECT_EQ(cache.text(999), "");
}

}  // namespace
