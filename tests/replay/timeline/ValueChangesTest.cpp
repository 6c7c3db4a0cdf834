// Where recorded values change: the changes of a variable and of what lies
// under it, rows that write the value already held, details of each change
// with its path, damaged parent chains; and the data breakpoint searches over
// them, with a change where the workspace lacks the source, conditions and
// hit counts.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/ValueChanges.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/DataStopSearch.h"
#include "tests/support/RecordingBuilder.h"

namespace orvreplay {
namespace {

using testsupport::RecordingBuilder;

// Moments 0..4: MAIN 10, MAIN 11, MAIN 12, LIB 20 (not shown), MAIN 13.
//   1 ITEMS (array)  2 [1] under 1  3 [2] (object) under 1  4 CITY under 3
//   5 X (first row NIL)  6 Y  8 and 9 name each other as parent (damaged)
std::string treeRecording() {
    // Steps count from 1 and moments from 0, so the rows of step 3 change moment 2. A child row
    // ends with its parent's id and its depth: CITY has parent 3 and depth 2, and so lies under
    // ITEMS through [2].
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "ITEMS", "Array", "{...}")
        .change(1, 2, "LOCAL", "[1]", "Numeric", "0", 1, 1)
        .change(1, 3, "LOCAL", "[2]", "Object", "Object", 1, 1)
        .change(1, 4, "LOCAL", "CITY", "Character", "Lisbon", 3, 2)
        .change(1, 5, "LOCAL", "X", "Character", "NIL")
        .change(1, 6, "LOCAL", "Y", "Numeric", "5");
    // Y is written again with the 5 it already holds, so this moment counts as a change of CITY
    // alone.
    r.moment(2, "MAIN.QX", "MAIN", 11, 1)
        .change(2, 4, "LOCAL", "CITY", "Character", "Porto", 3, 2)
        .change(2, 6, "LOCAL", "Y", "Numeric", "5");
    // Both [1] and CITY change here, giving ITEMS two changed entries at one moment; the detail
    // tests expect [1] to be the one reported.
    r.moment(3, "MAIN.QX", "MAIN", 12, 1)
        .change(3, 5, "LOCAL", "X", "Numeric", "7")
        .change(3, 2, "LOCAL", "[1]", "Numeric", "1", 1, 1)
        .change(3, 4, "LOCAL", "CITY", "Character", "Faro", 3, 2);
    // The scope differs but the id is still 6, so this is a change of the same Y, made at a moment
    // in LIB.QX.
    r.moment(4, "LIB.QX", "HELP", 20, 2).change(4, 6, "PUBLIC", "Y", "Numeric", "6");
    r.moment(5, "MAIN.QX", "MAIN", 13, 1)
        .change(5, 8, "LOCAL", "P", "Numeric", "1", 9, 1)
        .change(5, 9, "LOCAL", "Q", "Numeric", "2", 8, 1);
    return r.build();
}

class ValueChangesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order matters: the timeline is taken from the emulator once the recording is loaded,
        // and both the change index and the name look-up need that timeline.
        emulator = std::make_unique<ReplayHalvornEmulator>(treeRecording(),
                                                           RecordingBuilder::kExecutionId);
        emulator->loadDbToMem();
        timeline = emulator->sharedTimeline();
        changes = std::make_unique<ValueChanges>(timeline);
        main = *timeline->findName("MAIN.QX");
    }

    // Puts a change on one line for comparison. The path is quoted because it is empty when the
    // variable itself changed, and "none" means that nothing under the variable changed at that
    // moment.
    std::string detail(int variableId, Moment m) const {
        const auto found = changes->detailAt(variableId, m);
        if (!found) return "none";
        return "'" + found->path + "' " + found->before + " -> " + found->after;
    }

    std::unique_ptr<ReplayHalvornEmulator> emulator;
    std::shared_ptr<const Timeline> timeline;
    std::unique_ptr<ValueChanges> changes;
    NameId main = 0;
};

TEST_F(ValueChangesTest, ChangesOfAVariableAndOfWhatLiesUnderIt) {
    const struct Case {
        const char* label;
        int variableId;
        std::vector<Moment> changes;
    } cases[] = {
        {"an array changes with any element or member below it", 1, {0, 1, 2}},
        {"an element changes only with its own rows", 2, {0, 2}},
        {"an object element with its member", 3, {0, 1, 2}},
        {"a first row that reads NIL changes nothing", 5, {2}},
        {"a row that writes the value held is no change", 6, {0, 3}},
        {"a variable without rows has no change", 99, {}},
        {"parents that name each other end the walk up", 8, {4}},
    };
    // A change below a variable counts for everything above it: Porto at moment 1 is a change of
    // CITY, of [2] and of ITEMS, but not of [1]. Variables 8 and 9 are each other's parent, so the
    // walk up has to stop by itself, and moment 4 must still be listed once.
    for (const Case& c : cases) EXPECT_EQ(changes->changesOf(c.variableId), c.changes) << c.label;
    // An empty list of changes does not say whether the variable exists; recorded() tells the two
    // apart.
    EXPECT_TRUE(changes->recorded(5));
    EXPECT_FALSE(changes->recorded(99));
}

TEST_F(ValueChangesTest, EachChangeSaysWhichEntryChangedFromWhatToWhat) {
    const struct Case {
        const char* label;
        int variableId;
        Moment moment;
        std::string seen;
    } cases[] = {
        {"the array itself first", 1, 0, "'' NIL -> {...}"},
        {"a member two levels down, by its path", 1, 1, "'[2]:CITY' Lisbon -> Porto"},
        {"the first of two entries changed at one moment", 1, 2, "'[1]' 0 -> 1"},
        {"a member under its object", 3, 1, "':CITY' Lisbon -> Porto"},
        {"the row before was NIL", 5, 2, "'' NIL -> 7"},
        {"no change at that moment", 6, 1, "none"},
        {"no rows at all", 99, 0, "none"},
    };
    // A variable reads NIL before its first row, which is why the array's first change goes from
    // NIL to {...}. Paths are relative to the variable asked about: the same change of CITY is
    // "[2]:CITY" seen from ITEMS and ":CITY" seen from [2].
    for (const Case& c : cases) EXPECT_EQ(detail(c.variableId, c.moment), c.seen) << c.label;
    // Moment 2 has no row for Y, so the value comes from an earlier one; likewise the 6 written at
    // moment 3 is still held at moment 4.
    const HeldValue y = changes->valueAt(6, 2);
    EXPECT_EQ(y.text + " " + y.kind, "5 Numeric");
    EXPECT_EQ(changes->valueAt(6, 4).text, "6");
    EXPECT_EQ(changes->valueAt(5, 1).text, "NIL");
}

// The index of one variable, made while the whole one is built, answers
// for that variable exactly as the whole index does (its changes, each
// change's detail, whether it is recorded), damaged parents included; it
// keeps what lies under the variable and nothing else.
TEST_F(ValueChangesTest, TheIndexOfOneVariableAnswersAsTheWholeIndex) {
    // Asks for the detail at every moment, so that moments without a change are compared too, as
    // "none".
    const auto details = [&](const ValueChanges& index, int variableId) {
        std::vector<std::string> seen;
        for (Moment m = 0; m < timeline->size(); ++m) {
            const auto found = index.detailAt(variableId, m);
            seen.push_back(found ? found->path + " " + found->before + " -> " + found->after
                                 : "none");
        }
        return seen;
    };
    // The list takes in the two damaged variables, 8 and 9, and 99, which has no rows.
    for (const int variableId : {1, 2, 3, 4, 5, 6, 8, 9, 99}) {
        SCOPED_TRACE("variable " + std::to_string(variableId));
        const ValueChanges alone(timeline, variableId);
        EXPECT_EQ(alone.changesOf(variableId), changes->changesOf(variableId));
        EXPECT_EQ(details(alone, variableId), details(*changes, variableId));
        EXPECT_EQ(alone.recorded(variableId), changes->recorded(variableId));
        // An empty limit means the index was built rather than refused.
        EXPECT_TRUE(alone.limit().empty());
    }
    const struct Case {
        const char* label;
        int root;
        int other;
        bool kept;
    } cases[] = {
        {"a member two levels under the array", 1, 4, true},
        {"an element beside the one asked for", 2, 3, false},
        {"the array above the element asked for", 3, 1, false},
        {"another variable", 5, 6, false},
    };
    // The index keeps what lies below its root and not what lies above or beside it: built for
    // [2], it does not know ITEMS, although ITEMS is its parent.
    for (const Case& c : cases)
        EXPECT_EQ(ValueChanges(timeline, c.root).recorded(c.other), c.kept) << c.label;
}

TEST_F(ValueChangesTest, DataBreakpointsStopWhereTheWorkspaceShowsTheChange) {
    const BreakpointSet none;
    // Only moments in MAIN.QX count as shown. The last input, the hit counter, may be null here
    // because these breakpoints have neither a condition nor a hit condition.
    const SearchInputs in{*timeline, none, [this](NameId source) { return source == main; },
                          nullptr};
    // Y changes at moment 3, in LIB.QX: its stop is the next moment shown.
    EXPECT_EQ(dataStopsOf(in, *changes, 6), (std::vector<Moment>{0, 4}));
    DataBreakpoint y;
    y.variableId = 6;
    y.name = "Y";
    y.rule.id = 3;
    DataBreakpoint items;
    items.variableId = 1;
    items.name = "ITEMS";
    items.rule.id = 4;
    const DataBreakpointList both{y, items};
    // Y stops at 0 and 4, ITEMS at 0, 1 and 2, so the search runs over 0, 1, 2 and 4. From moment
    // 2 the next stop comes from Y and the previous one from ITEMS.
    const DataStops stops(DataSearchInputs{in, *changes, both});
    const struct Case {
        const char* label;
        Moment from;
        std::optional<Moment> next;
        std::optional<Moment> previous;
    } cases[] = {
        {"before the first moment", kBeforeFirstMoment, 0, std::nullopt},
        {"the position itself is left out", 0, 1, std::nullopt},
        {"the nearer of two breakpoints", 2, 4, 1},
        {"after the last change", 4, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stops.next(c.from), c.next) << c.label;
        EXPECT_EQ(stops.previous(c.from), c.previous) << c.label;
    }
    // Both breakpoints stop at moment 0, and the ids reported are those of their rules, not of the
    // variables.
    EXPECT_EQ(stops.hitIdsAt(0), (std::vector<int>{3, 4}));
    EXPECT_EQ(stops.hitIdsAt(4), (std::vector<int>{3}));
    // The stop at moment 4 describes the change made at moment 3, from 5 to 6. Moment 3 itself is
    // not shown, so it has no description.
    EXPECT_EQ(stops.descriptionAt(4), "Y: 5 \u2192 6");
    EXPECT_EQ(stops.descriptionAt(1), "ITEMS[2]:CITY: Lisbon \u2192 Porto");
    EXPECT_EQ(stops.descriptionAt(3), "");
}

TEST_F(ValueChangesTest, ConditionsAndHitCountsOfDataBreakpoints) {
    auto checkpoints = std::make_shared<CheckpointStore>(2, std::size_t{1} << 20);
    const std::atomic<bool> never{false};
    checkpoints->build(timeline, never);
    // Conditions and hit counts need this object, built over the same timeline as the search; it
    // reaches the search through the last of the inputs.
    BreakpointHits hits(timeline, checkpoints);
    const BreakpointSet none;
    const SearchInputs in{*timeline, none, [this](NameId source) { return source == main; }, &hits};
    const struct Case {
        const char* label;
        std::string condition;
        std::string hitCondition;
        std::optional<Moment> nextFromStart;
        std::optional<Moment> previousFromEnd;
    } cases[] = {
        {"a condition read at the stop", "X = 7", "", 2, 2},
        {"a hit count from the start of the recording", "", "2", 1, 1},
        {"both", "X <> 7", ">1", 1, 1},
        {"a condition that never holds", "X = 8", "", std::nullopt, std::nullopt},
    };
    // ITEMS changes at moments 0, 1 and 2. X becomes 7 at moment 2 itself, so "X = 7" holds only
    // there, which shows that a condition sees the values written at the stop. Hit condition "2"
    // picks the second hit, moment 1, and counts from the start even when searching backwards.
    // With "X <> 7" and ">1", moment 0 fails the count and moment 2 the condition, leaving 1.
    for (const Case& c : cases) {
        DataBreakpoint items;
        items.variableId = 1;
        items.name = "ITEMS";
        items.rule.condition = c.condition;
        items.rule.hitCondition = c.hitCondition;
        const DataBreakpointList list{items};
        const DataStops stops(DataSearchInputs{in, *changes, list});
        EXPECT_EQ(stops.next(kBeforeFirstMoment), c.nextFromStart) << c.label;
        // The search leaves out its own position, so it starts one past the last moment to include
        // that one.
        EXPECT_EQ(stops.previous(timeline->size()), c.previousFromEnd) << c.label;
    }
}

// A damaged recording whose 70,001 moments all share the TIMELINEID of a
// step of 1,000 rows applies them 70 million times: the index refuses it
// whole, saying why, rather than keeping some changes and dropping the rest.
TEST(ValueChangesLimit, ARecordingBeyondTheIndexIsRefusedSayingSo) {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1);
    for (int v = 1; v <= 1000; ++v)
        r.change(1, v, "LOCAL", "V" + std::to_string(v), "Numeric", std::to_string(v));
    // The builder made moment 1, so the recursion counts from 2 to 70,001 and adds 70,000 more.
    // The second insert leaves out ID 1, whose timeline row the builder supplies.
    r.sql(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 70001) "
        "INSERT INTO STACK_MOMENT SELECT i, 1, 11, 1, 1, i FROM n;"
        "INSERT INTO TIMELINE SELECT ID, 7, ID FROM STACK_MOMENT WHERE ID > 1;");
    ReplayHalvornEmulator emulator(r.build(), RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    const auto timeline = emulator.sharedTimeline();
    ASSERT_EQ(timeline->size(), 70001);
    const ValueChanges changes(timeline);
    // The message gives the full count, 70,001 moments times 1,000 rows, so the refusal states the
    // size of the whole recording.
    EXPECT_NE(changes.limit().find("70001000 times"), std::string::npos) << changes.limit();
    // After a refusal the index answers as if nothing were recorded, although variable 1 has rows:
    // no changes, and NIL for its value. The timeline's own change index is empty for it as well,
    // so a caller must read limit() to tell this from a variable that did not change.
    EXPECT_FALSE(changes.recorded(1));
    EXPECT_TRUE(changes.changesOf(1).empty());
    EXPECT_TRUE(timeline->changesOfVariable(1).empty());
    EXPECT_EQ(changes.valueAt(1, 5).text, "NIL");
}

}  // namespace
}  // namespace orvreplay
