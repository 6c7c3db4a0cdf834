// The jumps of the time-travel mode over the protocol: goto targets and
// goto, restartFrame, restart, and caller frames that show each activation's
// own locals.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/blackbox/TravelScenario.h"

namespace {

using nlohmann::json;
using namespace replayscenario;

// Checks moves that go straight to a distant moment by comparing the stop they reach with what
// plain stepping showed there. A test that needs the comparison first calls
// stepThroughEverything(), which fills forward with one snapshot per place and leaves the replay
// at the end of the recording. It then jumps, reads a new snapshot and looks up its place in
// forward. Frame ids are taken afresh after a jump, because they hold for the stop that gave them,
// while goto target ids are used across moves.
class TravelJumps : public ::testing::Test, public TravelSession {
  protected:
    // Steps in from the entry to the end of the recording, keeping what
    // each stop shows by its place.
    void stepThroughEverything() {
        for (;;) {
            const json seen = snapshot();
            const std::string place = placeOf(seen);
            if (forward.count(place) != 0) return;  // the end repeats itself
            forward[place] = seen;
            command("stepIn");
        }
    }
    // A line or file without recorded moments is no error: the request still succeeds and the list
    // is empty.
    json targets(const std::string& file, int line) {
        const json answer =
            session.client.request("gotoTargets", {{"source", {{"path", file}}}, {"line", line}});
        EXPECT_EQ(answer["success"], true) << answer;
        return answer["body"]["targets"];
    }
    // The Local scope of a frame, expanded.
    json locals(const json& frame) {
        const json scopes = session.client.request("scopes", {{"frameId", frame["id"]}});
        for (const json& scope : scopes["body"]["scopes"])
            if (scope["name"] == "Local") return expand(scope["variablesReference"]);
        // A frame without a Local scope gives an empty array, the same value the caller-frame test
        // starts its expectation from.
        return json::array();
    }

    // Snapshots by place, empty until stepThroughEverything() has run. Looking up an unknown place
    // with [] inserts a null, so the goto test asserts count() first.
    std::map<std::string, json> forward;
};

TEST_F(TravelJumps, GotoTargetsListEveryExecutionNearestFirst) {
    launch();
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    struct Case {
        const char* label;
        const char* breakpointFirst;  // a line of rec.qx to continue to first, or none
        int line;
        std::vector<std::string> labels;
    } cases[] = {
        {"before every execution",
         nullptr,
         20,
         {"1 of 3 at 00:00:00.003", "2 of 3 at 00:00:00.005", "3 of 3 at 00:00:00.007"}},
        {"between executions",
         "22",
         20,
         {"3 of 3 at 00:00:00.007", "1 of 3 at 00:00:00.003", "2 of 3 at 00:00:00.005"}},
        {"a line never run", nullptr, 99, {}},
    };
    for (const Case& c : cases) {
        if (c.breakpointFirst != nullptr) {
            session.setBreakpoints(rec, {std::stoi(c.breakpointFirst)});
            command("continue");
            session.setBreakpoints(rec, {});
        }
        std::vector<std::string> labels;
        for (const json& target : targets(rec, c.line)) {
            labels.push_back(target["label"]);
            EXPECT_EQ(target["line"], c.line) << c.label;
        }
        EXPECT_EQ(labels, c.labels) << c.label;
    }
    // A file that the recording does not know is answered like a line that never ran.
    EXPECT_TRUE(targets(session.workspace + "/elsewhere.qx", 10).empty());
    session.finish();
}

TEST_F(TravelJumps, GotoLandsWhereForwardSteppingShowedTheSameState) {
    launch();
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    stepThroughEverything();
    for (const int line : {22, 20, 10, 12}) {
        const json lineTargets = targets(line < 20 ? main : rec, line);
        for (const json& target : lineTargets) {
            const json stop = command("goto", {{"threadId", 1}, {"targetId", target["id"]}});
            EXPECT_EQ(stop["reason"], "goto");
            const json seen = snapshot();
            ASSERT_EQ(forward.count(placeOf(seen)), 1u) << placeOf(seen);
            EXPECT_EQ(seen, forward[placeOf(seen)]) << target["label"];
        }
    }
    // An id that was not handed out is refused by name, and no stop is awaited for it.
    const json unknown = session.client.request("goto", {{"threadId", 1}, {"targetId", 424242}});
    EXPECT_EQ(unknown["success"], false);
    EXPECT_EQ(unknown["message"], "goto: no goto target has the id 424242");
    session.finish();
}

TEST_F(TravelJumps, RestartFrameGoesToTheStartOfThatCall) {
    launch();
    session.setBreakpoints(rec, {50});
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    command("continue");  // G, called from LOST, three levels of F deep
    json frames = session.stackTrace(0, 0)["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 6u);
    // The three kinds of frame: G leaves canRestart out, LOST says false, and the F restarted
    // below accepts the request.
    EXPECT_FALSE(frames[0].contains("canRestart"));
    EXPECT_EQ(frames[1]["canRestart"], false) << "LOST's call shows no moment";
    const json refused = session.client.request("restartFrame", {{"frameId", frames[1]["id"]}});
    EXPECT_EQ(refused["success"], false);
    // F of level 3: the start of that call, F 20 called from F 21 and MAIN 11.
    const json stop = command("restartFrame", {{"frameId", frames[3]["id"]}});
    EXPECT_EQ(stop["reason"], "restart");
    EXPECT_EQ(placeOf(snapshot()), "20 21 11 ");
    frames = session.stackTrace(0, 0)["body"]["stackFrames"];
    command("restartFrame", {{"frameId", frames.back()["id"]}});
    EXPECT_EQ(placeOf(snapshot()), "10 ");
    session.finish();
}

TEST_F(TravelJumps, RestartRunsTheFirstRunAgain) {
    struct Case {
        const char* label;
        bool stopOnEntry;
        std::vector<int> breakpoints;
        const char* reason;
        std::string place;
    } cases[] = {
        {"to the entry", true, {22}, "entry", "10 "},
        {"to the first breakpoint", false, {22}, "breakpoint", "22 21 21 11 "},
        {"to the end without breakpoints", false, {}, "step", "13 "},
    };
    for (const Case& c : cases) {
        // Each case needs its own launch option, so it gets a session of its own.
        TravelSession fresh;
        fresh.launch({{"stopOnEntry", c.stopOnEntry}});
        fresh.session.setBreakpoints(fresh.rec, c.breakpoints);
        fresh.session.configurationDone();
        ASSERT_TRUE(fresh.session.nextStop().has_value()) << c.label;
        // Moves away from the first stop where that is possible, so that restart has to find it
        // again. The launch option and the breakpoints still apply after the restart.
        fresh.command("next");
        const json stop = fresh.command("restart", json::object());
        EXPECT_EQ(stop["reason"], c.reason) << c.label;
        EXPECT_EQ(placeOf(fresh.snapshot()), c.place) << c.label;
        fresh.session.finish();
    }
}

TEST_F(TravelJumps, CallerFramesShowTheirOwnActivationsLocals) {
    launch();
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    stepThroughEverything();
    session.setBreakpoints(rec, {22});
    command("reverseContinue");
    while (placeOf(snapshot()) != "22 21 21 11 ") command("reverseContinue");
    const json frames = session.stackTrace(0, 0)["body"]["stackFrames"];
    ASSERT_EQ(frames.size(), 4u);
    // Each caller's locals are those forward stepping showed when that
    // activation was the innermost one, at the moment of its call.
    const std::vector<std::string> callerPlaces = {"21 21 11 ", "21 11 ", "11 "};
    // Starts at 1 because frame 0 is the innermost call. Frame 1 pairs with "21 21 11 ", frame 2
    // with "21 11 " and frame 3 with "11 ".
    for (size_t i = 1; i < frames.size(); ++i) {
        const json& then = forward[callerPlaces[i - 1]]["frames"][0];
        json expectedLocals = json::array();
        // The entries before index 3 are not scopes. From there on an entry pairs a scope's name
        // with its variables.
        for (size_t k = 3; k < then.size(); ++k)
            if (then[k][0] == "Local") expectedLocals = then[k][1];
        EXPECT_EQ(locals(frames[i]), expectedLocals) << "frame " << i;
        const json n = session.client.request(
            "evaluate", {{"expression", "N"}, {"frameId", frames[i]["id"]}, {"context", "hover"}});
        if (i == 3) {
            // MAIN has no N: the hover is refused.
            EXPECT_EQ(n["success"], false) << "frame " << i;
            EXPECT_EQ(n["message"], "N is not visible here") << "frame " << i;
            continue;
        }
        // N falls by one with each deeper call, so the two callers must show 2 and 3. Reading the
        // innermost activation's N for all frames would give 1.
        EXPECT_EQ(n["body"]["result"], i == 1 ? "2" : "3") << "frame " << i;
    }
    EXPECT_EQ(locals(frames[0]).size(), 2u) << "N and ACC of the innermost call";
    session.finish();
}

}  // namespace
