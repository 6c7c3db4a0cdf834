// Step over, into and out, pause, and the stack trace of a stop, through the
// program's protocol.

#include <gtest/gtest.h>

#include "tests/blackbox/ReplayScenario.h"

namespace {

using nlohmann::json;
using namespace replayscenario;

// Moments of nestedCalls(): #5 INNER 30 (level 3), #6 INNER 31, #7 OUTER 22...
TEST(Stepping, StepsReportTheMomentsTheirRulesSelect) {
    const Script scripts[] = {
        {"step over a call reports nothing inside the callee",
         {{"main.qx", {11}}},
         {"next", "next"},
         {"main.qx:11", "main.qx:12", "main.qx:13"}},
        {"step over at a function's last moment goes back to the caller",
         {{"src/lib.qx", {31}}},
         {"next"},
         {"lib.qx:31", "lib.qx:22"}},
        {"step over past a return that drops two levels",
         {{"src/lib.qx", {22}}},
         {"next", "next"},
         {"lib.qx:22", "main.qx:12", "main.qx:13"}},
        {"step into follows every call",
         {{"main.qx", {11}}},
         {"stepIn", "stepIn", "stepIn", "stepIn", "stepIn"},
         {"main.qx:11", "lib.qx:20", "lib.qx:21", "lib.qx:30", "lib.qx:31", "lib.qx:22"}},
        {"step over runs to the end of the timeline",
         {{"main.qx", {13}}},
         {"next"},
         {"main.qx:13", "terminated"}},
        {"step out of a call two levels deep, then of its caller",
         {{"src/lib.qx", {30}}},
         {"stepOut", "stepOut"},
         {"lib.qx:30", "lib.qx:22", "main.qx:12"}},
        {"step out of the outermost function runs to the end",
         {{"main.qx", {12}}},
         {"stepOut"},
         {"main.qx:12", "terminated"}},
        {"step out of the outermost function stops at the next moment below",
         {{"main.qx", {11}}},
         {"stepOut"},
         {"main.qx:11", "main.qx:3"},
         {{"MAIN.QX", "MAIN", 10, 1},
          {"MAIN.QX", "MAIN", 11, 1},
          {"LIB.QX", "OUTER", 20, 2},
          {"MAIN.QX", "MAIN", 12, 1},
          {"MAIN.QX", "STARTUP", 3, 0}}},
    };
    for (const Script& script : scripts) runScript(script);
}

TEST(Stepping, AStepOutAnswerIsAPlainSuccess) {
    ReplaySession session;
    session.record(nestedCalls());
    session.addSource("main.qx");
    session.addSource("src/lib.qx");
    session.start();
    session.setBreakpoints(session.workspace + "/src/lib.qx", {30});
    session.configurationDone();
    EXPECT_EQ(session.nextPlace(), "lib.qx:30");
    const json answer = session.client.request("stepOut", {{"threadId", 1}});
    EXPECT_EQ(answer["success"], true);
    // The step's result arrives as a separate stopped event, so the answer must carry no body.
    EXPECT_FALSE(answer.contains("body"));
    const auto stop = session.nextStop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ((*stop)["body"]["reason"], "step");
    session.finish();
}

// Every moment of the long recording changes a local, so that the continue
// is still going when the pause is read, on a loaded machine too.
TEST(Stepping, PauseStopsALongContinueAndLeavesAStoppedReplayAlone) {
    ReplaySession session;
    // The length matters: with a short recording the continue could reach the end before the pause
    // is read, and the stop would not be a pause.
    session.recordSql(busyRecordingSql("LONG.QX", 600000));
    const std::string file = session.addSource("long.qx");
    session.start();
    session.setBreakpoints(file, {1});
    session.configurationDone();
    // The first stop gets a longer wait than usual because the recording is large.
    EXPECT_EQ(session.nextPlace(30s), "long.qx:1");

    // Stopped: answered, and nothing else happens.
    EXPECT_EQ(session.client.request("pause", {{"threadId", 1}})["success"], true);
    // A stop sent here by mistake would otherwise be taken for the real pause further down.
    EXPECT_FALSE(session.nextStop(300ms).has_value());

    session.command("continue");
    // Success only says that the pause was accepted; where the replay halted is learnt from the
    // stop that follows.
    EXPECT_EQ(session.client.request("pause", {{"threadId", 1}})["success"], true);
    const auto paused = session.nextStop(10s);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ((*paused)["body"]["reason"], "pause");
    EXPECT_EQ((*paused)["body"]["threadId"], 1);
    const json top = session.topFrames();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]["source"]["name"], "long.qx");
    EXPECT_EQ(top[0]["line"], 2);

    // A step after the pause is a step again.
    session.command("next");
    // A pause request left pending would show up here as a second stop with the reason "pause".
    const auto stepped = session.nextStop();
    ASSERT_TRUE(stepped.has_value());
    EXPECT_EQ((*stepped)["body"]["reason"], "step");
    session.finish();
}

TEST(Stepping, PauseAfterTheEndIsOnlyAnswered) {
    ReplaySession session;
    session.record(nestedCalls());
    session.addSource("main.qx");
    session.start();
    // No breakpoint is set, so this runs straight to the end.
    session.configurationDone();
    EXPECT_EQ(session.nextPlace(), "terminated");
    // Moving commands are included: after the end they too must succeed without a new stop or a
    // second end, which the quiet period checks once for all four.
    for (const char* command : {"pause", "next", "stepOut", "continue"})
        EXPECT_EQ(session.client.request(command, {{"threadId", 1}})["success"], true) << command;
    EXPECT_TRUE(session.client.staysQuiet(300ms));
    session.finish();
}

}  // namespace
