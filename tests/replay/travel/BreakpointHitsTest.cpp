// Which moments hit a breakpoint with a condition, a hit condition or a log
// message: the same hits whether searched forwards, backwards or asked one
// moment at a time; the searches over several breakpoints; and the scratch
// state that evaluates conditions reading what a watch shows.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/StopSearch.h"
#include "tests/support/RecordingBuilder.h"

namespace orvreplay {
namespace {

using brisel::debug::LineBreakpoint;
using testsupport::RecordingBuilder;

constexpr int kIterations = 8;

// MAIN.QX: line 10, then eight iterations of line 11 (I = i) and line 12
// (TOTAL = 1 + ... + i, NAME = "item<i>"), then line 13. Line 11 of
// iteration i is moment 2i - 1, line 12 is moment 2i.
std::string loopRecording() {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1).change(1, 1, "LOCAL", "TOTAL", "Numeric", "0");
    int total = 0;
    for (int i = 1; i <= kIterations; ++i) {
        total += i;
        r.moment(2 * i, "MAIN.QX", "MAIN", 11, 1)
            .change(2 * i, 2, "LOCAL", "I", "Numeric", std::to_string(i));
        r.moment(2 * i + 1, "MAIN.QX", "MAIN", 12, 1)
            .change(2 * i + 1, 1, "LOCAL", "TOTAL", "Numeric", std::to_string(total))
            .change(2 * i + 1, 3, "LOCAL", "NAME", "Character", "item" + std::to_string(i));
    }
    r.moment(2 * kIterations + 2, "MAIN.QX", "MAIN", 13, 1);
    return r.build();
}

Moment line12Of(int iteration) { return 2 * iteration; }

class BreakpointHitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        emulator = std::make_unique<ReplayHalvornEmulator>(loopRecording(),
                                                           RecordingBuilder::kExecutionId);
        emulator->loadDbToMem();
        timeline = emulator->sharedTimeline();
        // A checkpoint every four moments, so that the scratch states restore
        // some on their way.
        checkpoints = std::make_shared<CheckpointStore>(4, std::size_t{1} << 20);
        const std::atomic<bool> never{false};
        checkpoints->build(timeline, never);
        hits = std::make_unique<BreakpointHits>(timeline, checkpoints);
        source = *timeline->findName("MAIN.QX");
    }

    std::unique_ptr<ReplayHalvornEmulator> emulator;
    std::shared_ptr<const Timeline> timeline;
    std::shared_ptr<CheckpointStore> checkpoints;
    std::unique_ptr<BreakpointHits> hits;
    NameId source = 0;
};

TEST_F(BreakpointHitsTest, HitsAreTheSameForwardsBackwardsAndOneByOne) {
    const struct Case {
        const char* condition;
        const char* hitCondition;
        const char* logMessage;
        std::vector<int> iterations;  // the hits (hitsOf: whatever the log message)
        bool stops;
    } cases[] = {
        {"", "", "", {1, 2, 3, 4, 5, 6, 7, 8}, true},
        {"I > 5", "", "", {6, 7, 8}, true},
        {"TOTAL >= 10 .AND. I < 7", "", "", {4, 5, 6}, true},
        {"NAME = 'item3'", "", "", {3}, true},
        {"", "%3", "", {3, 6}, true},
        {"", ">=7", "", {7, 8}, true},
        {"I > 2", "2", "", {4}, true},
        {"I > 2", "%2", "", {4, 6, 8}, true},
        {"I > 2", "<3", "", {3, 4}, true},
        {"I > 99", "", "", {}, true},
        {"I > 6", "", "I is {I}", {7, 8}, false},
        {"I >", "", "", {}, false},
        {"", "%0", "", {}, false},
        {"", "", "I is {I +}", {1, 2, 3, 4, 5, 6, 7, 8}, false},
    };
    for (const Case& c : cases) {
        // A fresh filter per case: nothing found for another case is reused.
        hits = std::make_unique<BreakpointHits>(timeline, checkpoints);
        LineBreakpoint breakpoint{c.condition, 1, c.hitCondition, c.logMessage};
        std::vector<Moment> expected;
        for (int i : c.iterations) expected.push_back(line12Of(i));
        EXPECT_EQ(hits->hitsOf(source, 12, breakpoint), expected)
            << c.condition << " " << c.hitCondition;
        const std::vector<Moment> stops = c.stops ? expected : std::vector<Moment>();
        std::vector<Moment> forward, backward, oneByOne;
        for (auto m = hits->nextHit(source, 12, breakpoint, kBeforeFirstMoment, timeline->size());
             m; m = hits->nextHit(source, 12, breakpoint, *m, timeline->size()))
            forward.push_back(*m);
        for (auto m =
                 hits->previousHit(source, 12, breakpoint, timeline->size(), kBeforeFirstMoment);
             m; m = hits->previousHit(source, 12, breakpoint, *m, kBeforeFirstMoment))
            backward.insert(backward.begin(), *m);
        for (int i = 1; i <= kIterations; ++i) {
            if (hits->isHit(source, 12, breakpoint, line12Of(i))) oneByOne.push_back(line12Of(i));
        }
        EXPECT_EQ(forward, stops) << c.condition << " " << c.hitCondition;
        EXPECT_EQ(backward, stops) << c.condition << " " << c.hitCondition;
        EXPECT_EQ(oneByOne, stops) << c.condition << " " << c.hitCondition;
        EXPECT_EQ(BreakpointHits::problemOf(breakpoint).empty(),
                  std::string(c.condition) != "I >" && std::string(c.hitCondition) != "%0" &&
                      std::string(c.logMessage) != "I is {I +}");
    }
}

// A condition that faults at a moment does not hold there; its first fault
// is handed on once, however often the searches pass that moment again.
TEST_F(BreakpointHitsTest, AConditionThatFaultsDoesNotHoldAndSaysSoOnce) {
    // NAME is text, not an array: the left side of the .OR. faults first.
    LineBreakpoint breakpoint{"NAME[1] = 1 .OR. I > 6", 5, "", ""};
    EXPECT_TRUE(hits->hitsOf(source, 12, breakpoint).empty());
    auto faults = hits->takeConditionFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].breakpointId, 5);
    EXPECT_EQ(faults[0].condition, breakpoint.condition);
    EXPECT_EQ(faults[0].moment, line12Of(1));
    EXPECT_EQ(faults[0].message, "NAME is text, not an array");
    EXPECT_FALSE(hits->nextHit(source, 12, breakpoint, kBeforeFirstMoment, timeline->size()));
    EXPECT_FALSE(hits->previousHit(source, 12, breakpoint, timeline->size(), kBeforeFirstMoment));
    EXPECT_TRUE(hits->takeConditionFaults().empty());

    LineBreakpoint divides{"TOTAL / (I - 3) > 1", 6, "", ""};
    std::vector<Moment> found;
    for (auto m = hits->nextHit(source, 12, divides, kBeforeFirstMoment, timeline->size()); m;
         m = hits->nextHit(source, 12, divides, *m, timeline->size()))
        found.push_back(*m);
    EXPECT_EQ(found, (std::vector<Moment>{line12Of(4), line12Of(5), line12Of(6), line12Of(7),
                                          line12Of(8)}));
    faults = hits->takeConditionFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].breakpointId, 6);
    EXPECT_EQ(faults[0].moment, line12Of(3));
    EXPECT_EQ(faults[0].message, "division by zero");
}

// The nearest hit of several breakpoints wins, however far the others'
// conditions would have to look; the limits say where a search may stop.
TEST_F(BreakpointHitsTest, SearchesOverSeveralBreakpointsFindTheNearestHit) {
    BreakpointRegistry registry;
    LineBreakpoint fifth{"I = 5", 1, "", ""};
    LineBreakpoint second{"", 2, "==2", ""};
    LineBreakpoint logpoint{"", 3, "", "{I}"};
    registry.setBreakpoints(
        "MAIN", "main.qx", "/ws/main.qx",
        std::vector<std::pair<int, LineBreakpoint>>{{11, fifth}, {12, second}, {13, logpoint}});
    const SearchInputs in{*timeline, *registry.snapshot(), [](NameId) { return true; }, hits.get()};
    std::vector<Moment> forward;
    for (auto m = nextBreakpointHit(in, kBeforeFirstMoment); m; m = nextBreakpointHit(in, *m))
        forward.push_back(*m);
    EXPECT_EQ(forward, (std::vector<Moment>{line12Of(2), line12Of(5) - 1}));
    std::vector<Moment> backward;
    for (auto m = previousShownHit(in, timeline->size()); m; m = previousShownHit(in, *m))
        backward.push_back(*m);
    EXPECT_EQ(backward, (std::vector<Moment>{line12Of(5) - 1, line12Of(2)}));
    EXPECT_EQ(hitBreakpointIds(in, line12Of(5) - 1), std::vector<int>{1});
    EXPECT_TRUE(hitBreakpointIds(in, line12Of(3) - 1).empty()) << "I is 3 there";
    EXPECT_FALSE(hits->nextHit(source, 11, fifth, kBeforeFirstMoment, line12Of(5) - 1).has_value());
    EXPECT_FALSE(hits->previousHit(source, 12, second, timeline->size(), line12Of(2)).has_value());
}

// What a condition reads by a name is what a watch in the innermost frame shows, at
// every moment: locals of the moment's function first, then its source's
// variables, members one level down; the same name in a caller is not seen.
TEST(ScratchState, ReadsWhatAWatchShowsAtEveryMoment) {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "X", "Numeric", "1")
        .change(1, 2, "STATIC", "CFG", "Object", "Object")
        .change(1, 3, "STATIC", "MODE", "Character", "a", 2, 1)
        .change(1, 4, "LOCAL", "ARR", "Array", "{...}")
        .change(1, 5, "LOCAL", "1", "Numeric", "7", 4, 1);
    r.moment(2, "MAIN.QX", "F", 20, 2).change(2, 6, "LOCAL", "Y", "Numeric", "2");
    r.moment(3, "MAIN.QX", "F", 21, 2).change(3, 6, "LOCAL", "Y", "Numeric", "3");
    r.moment(4, "OTHER.QX", "G", 30, 3).change(4, 7, "LOCAL", "X", "Character", "inner");
    r.moment(5, "MAIN.QX", "MAIN", 11, 1).change(5, 1, "LOCAL", "X", "Numeric", "4");
    ReplayHalvornEmulator emulator(r.build(), RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    ScratchState scratch(emulator.sharedTimeline(), nullptr);
    const std::vector<std::string> names = {"X", "Y", "CFG", "MODE", "ARR", "NOPE"};
    for (Moment m = 0; m < emulator.getTimelineData().size(); ++m) {
        emulator.moveTo(m);
        scratch.moveTo(m);
        const auto frame = emulator.getStackTrace().front();
        frame->setEmulator(&emulator);
        frame->setFrameLevel(frame->getStackLevel());
        for (const std::string& name : names) {
            const auto shown = frame->getExpressionValueInFrame(name);
            const ExpressionValue read =
                Expression::parse(name).evaluate(scratch.values(), UnknownNames::ReadNil).value;
            EXPECT_EQ(read.text, shown->getValueForUI()) << name << " at " << m;
            EXPECT_EQ(std::string(1, read.kind), shown->getTypeForUI()) << name << " at " << m;
        }
    }
}

}  // namespace
}  // namespace orvreplay
