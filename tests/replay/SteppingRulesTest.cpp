// The pure decisions of stepping: which moments a step over or step out skips,
// and the event loop's answer to a reported moment.

#include <gtest/gtest.h>

#include "replay/EmulatorListener.h"
#include "replay/SteppingRules.h"

namespace orvreplay {
namespace {

struct LevelCase {
    int momentLevel;
    int startLevel;
    bool stepOverRunsOn;
    bool stepOutRunsOn;
};

TEST(SteppingRules, LevelRulesOfStepOverAndStepOut) {
    const LevelCase cases[] = {
        {2, 1, true, true},     // inside a call the step entered
        {5, 1, true, true},     // several levels deep
        {1, 1, false, true},    // back at the start level
        {0, 1, false, false},   // a return below the start level ends both
        {-1, 2, false, false},  // a return that drops more than one level
        {0, 0, false, true},    // the outermost level, same level
        {1, 3, false, false},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "moment " << c.momentLevel << " start " << c.startLevel);
        EXPECT_EQ(stepOverRunsOn(c.momentLevel, c.startLevel), c.stepOverRunsOn);
        EXPECT_EQ(stepOutRunsOn(c.momentLevel, c.startLevel), c.stepOutRunsOn);
    }
}

struct DecisionCase {
    const char* what;
    StopInputs inputs;
    int actionCode;
    bool stop;
    const char* reason;
};

TEST(SteppingRules, StopDecision) {
    // inputs: firstReport, actionCode, sourceFound, breakpointHit, pauseRequested
    const DecisionCase cases[] = {
        {"first report runs to the first breakpoint", {true, kActionStopped, false, false, false},
         kActionContinue, false, ""},
        {"first report ignores a hit and a pause", {true, kActionStepInto, true, true, true},
         kActionContinue, false, ""},
        {"continue without a hit goes on", {false, kActionContinue, true, false, false},
         kActionContinue, false, ""},
        {"continue at a breakpoint stops", {false, kActionContinue, true, true, false},
         kActionStopped, true, "step"},
        {"step into stops", {false, kActionStepInto, true, false, false}, kActionStopped, true,
         "step"},
        {"step over stops", {false, kActionStepOver, true, false, false}, kActionStopped, true,
         "step"},
        {"step out stops like a step", {false, kActionStepOut, true, false, false}, kActionStopped,
         true, "step"},
        {"unknown source turns a continue into step over", {false, kActionContinue, false, true, false},
         kActionStepOver, false, ""},
        {"unknown source steps a step out on", {false, kActionStepOut, false, false, false},
         kActionStepOver, false, ""},
        {"pause stops where the source is known", {false, kActionContinue, true, false, true},
         kActionStopped, true, "pause"},
        {"pause wins over a breakpoint", {false, kActionContinue, true, true, true},
         kActionStopped, true, "pause"},
        {"pause keeps looking past an unknown source", {false, kActionStepOver, false, false, true},
         kActionContinue, false, ""},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const StopDecision decision = decideStop(c.inputs);
        EXPECT_EQ(decision.actionCode, c.actionCode);
        EXPECT_EQ(decision.stop, c.stop);
        EXPECT_EQ(decision.reason, c.reason);
    }
}

}  // namespace
}  // namespace orvreplay
