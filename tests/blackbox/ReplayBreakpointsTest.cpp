// Breakpoints and continue through the program's protocol: where a replay
// stops, what it reports, and what never stops it.

#include <gtest/gtest.h>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace replayscenario;

TEST(ReplayBreakpoints, ContinueStopsExactlyAtTheBreakpointMoments) {
    const std::vector<Moment> sameLine = {{"MAIN.QX", "MAIN", 5, 1},
                                          {"MAIN.QX", "MAIN", 6, 1},
                                          {"MAIN.QX", "MAIN", 6, 1},
                                          {"MAIN.QX", "MAIN", 6, 1},
                                          {"MAIN.QX", "MAIN", 7, 1}};
    const Script scripts[] = {
        {"no breakpoints: straight to the end", {}, {}, {"terminated"}},
        {"the first report never stops, even on the first moment's line",
         {{"main.qx", {10}}},
         {"continue"},
         {"main.qx:10", "terminated"}},
        {"resuming from a breakpoint does not report it again",
         {{"main.qx", {11}}},
         {"continue"},
         {"main.qx:11", "terminated"}},
        {"a line reached twice stops twice",
         {{"src/lib.qx", {30}}},
         {"continue", "continue"},
         {"lib.qx:30", "lib.qx:30", "terminated"}},
        {"consecutive moments on one line each stop",
         {{"main.qx", {6}}},
         {"continue", "continue", "continue"},
         {"main.qx:6", "main.qx:6", "main.qx:6", "terminated"},
         sameLine},
        {"breakpoints in two files, in timeline order",
         {{"main.qx", {13}}, {"src/lib.qx", {20}}},
         {"continue", "continue"},
         {"lib.qx:20", "main.qx:13", "terminated"}},
        {"lines never executed never stop",
         {{"main.qx", {14, 99}}, {"src/lib.qx", {23}}},
         {},
         {"terminated"}},
    };
    for (const Script& script : scripts) runScript(script);
}

TEST(ReplayBreakpoints, AStopIsReportedAsAStepOfThreadOne) {
    ReplaySession session;
    session.record(nestedCalls());
    const std::string main = session.addSource("main.qx");
    session.start({{"debug_showStatics", true}});
    const json answer = session.setBreakpoints(main, {12, 99, 12});
    // Every requested line is answered verified, duplicates and lines the
    // recording never reached included.
    EXPECT_EQ(answer["body"]["breakpoints"],
              json::parse(R"([{"verified":true,"line":12},{"verified":true,"line":99},
                              {"verified":true,"line":12}])"));
    session.configurationDone();
    const auto stop = session.nextStop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ((*stop)["body"], json::parse(R"({"reason":"step","threadId":1,
                                               "allThreadsStopped":true})"));
    EXPECT_EQ(session.topFrames()[0]["line"], 12);
    session.command("continue");
    EXPECT_EQ(session.nextPlace(), "terminated");
    EXPECT_EQ(session.client.request("continue", {{"threadId", 1}})["body"],
              json::parse(R"({"allThreadsContinued":false})"));
    EXPECT_FALSE(session.nextStop(200ms).has_value());
    session.finish();
}

// Breakpoints changed after configurationDone count from the next command
// on: a new one stops it, a removed one does not.
TEST(ReplayBreakpoints, BreakpointsChangedWhileStoppedTakeEffectAtOnce) {
    struct Case {
        const char* label;
        std::vector<int> then;  // the lines of main.qx after the first stop
        std::vector<Place> places;
    } cases[] = {
        {"all removed", {}, {"terminated"}},
        {"one added, one removed", {12}, {"main.qx:12", "terminated"}},
        {"lines of another file", {}, {"lib.qx:31", "lib.qx:31", "terminated"}},
    };
    for (const Case& c : cases) {
        ReplaySession session;
        session.record(nestedCalls());
        const std::string main = session.addSource("main.qx");
        const std::string lib = session.addSource("src/lib.qx");
        session.start();
        session.setBreakpoints(main, {11, 13});
        session.configurationDone();
        EXPECT_EQ(session.nextPlace(), "main.qx:11") << c.label;
        const json changed = session.setBreakpoints(main, c.then);
        EXPECT_EQ(changed["success"], true);
        EXPECT_EQ(changed["body"]["breakpoints"].size(), c.then.size());
        if (std::string(c.label) == "lines of another file") {
            session.setBreakpoints(main, {});
            session.setBreakpoints(lib, {31});
        }
        for (const Place& place : c.places) {
            session.command("continue");
            EXPECT_EQ(session.nextPlace(), place) << c.label;
        }
        session.finish();
    }
}

// Breakpoints sent while a long continue runs: the run ends wherever the
// breakpoints it started with take it, and the next continue follows the
// new ones.
TEST(ReplayBreakpoints, BreakpointsChangedWhileRunningCountForTheNextCommand) {
    ReplaySession session;
    // Line 1 once, then lines 2..4 over and over; the last moment is line 9.
    session.recordSql(testsupport::recordingSchemaSql() +
                      "BEGIN;\nINSERT INTO SOURCE VALUES (1, 'LOOP.QX', '');\n"
                      "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "400000) INSERT INTO STACK_MOMENT SELECT i, 1, CASE WHEN i = 1 THEN 1 "
                      "WHEN i = 400000 THEN 9 ELSE 2 + i % 3 END, 1, i, i FROM n;\n"
                      "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\nCOMMIT;\n");
    const std::string loop = session.addSource("loop.qx");
    session.start();
    session.setBreakpoints(loop, {1, 9});
    session.configurationDone();
    ASSERT_EQ(session.nextPlace(30s), "loop.qx:1");
    session.command("continue");
    const json changed = session.setBreakpoints(loop, {3});
    EXPECT_EQ(changed["success"], true);
    // The run stops at line 9 with the breakpoints it started with, or at the
    // next line 3 when the change came first.
    const Place stopped = session.nextPlace(30s);
    ASSERT_TRUE(stopped == "loop.qx:9" || stopped == "loop.qx:3") << stopped;
    // From here on only line 3 stops: none lies after line 9.
    session.command("continue");
    EXPECT_EQ(session.nextPlace(30s), stopped == "loop.qx:9" ? "terminated" : "loop.qx:3");
    session.finish();
}

TEST(ReplayBreakpoints, ABreakpointOnAMissingPathIsRefused) {
    ReplaySession session;
    session.record(nestedCalls());
    session.start();
    const json refused = session.setBreakpoints(session.workspace + "/absent.qx", {3});
    EXPECT_EQ(refused["success"], false);
    EXPECT_EQ(refused["message"], "SetBreakpoints: property 'source' is empty or misformed");
    EXPECT_EQ(refused["body"]["breakpoints"], json::array());
    session.configurationDone();
    EXPECT_EQ(session.nextPlace(), "terminated");
    session.finish();
}

// GONE.QX is not in the workspace: the editor set its breakpoint on a copy
// elsewhere. The replay never stops where the editor cannot show the source.
TEST(ReplayBreakpoints, ASourceMissingFromTheWorkspaceIsSteppedOver) {
    const std::vector<Moment> moments = {{"MAIN.QX", "MAIN", 10, 1}, {"MAIN.QX", "MAIN", 11, 1},
                                         {"GONE.QX", "LOST", 40, 2}, {"GONE.QX", "LOST", 41, 2},
                                         {"MAIN.QX", "MAIN", 12, 1}, {"MAIN.QX", "MAIN", 13, 1}};
    struct Case {
        const char* label;
        std::vector<int> mainLines, goneLines;
        std::vector<std::string> commands;
        std::vector<Place> places;
    } cases[] = {
        {"breakpoint in the missing source", {}, {41}, {}, {"main.qx:12"}},
        {"step into a call of the missing source",
         {11},
         {},
         {"stepIn"},
         {"main.qx:11", "main.qx:12"}},
    };
    for (const Case& c : cases) {
        ReplaySession session;
        session.record(moments);
        const std::string main = session.addSource("main.qx");
        const std::string elsewhere = testsupport::makeTempDir(testsupport::testTmpDir(), "other");
        testsupport::writeFile(elsewhere + "/gone.qx", "");
        session.start();
        session.setBreakpoints(main, c.mainLines);
        session.setBreakpoints(elsewhere + "/gone.qx", c.goneLines);
        session.configurationDone();
        std::vector<Place> places = {session.nextPlace()};
        for (const auto& command : c.commands) {
            session.command(command);
            places.push_back(session.nextPlace());
        }
        EXPECT_EQ(places, c.places) << c.label;
        session.command("continue");
        EXPECT_EQ(session.nextPlace(), "terminated") << c.label;
        session.finish();
    }
}

// The recording names sources in upper case; the workspace holds them in
// lower case, one of them in a subfolder.
TEST(ReplayBreakpoints, RecordedNamesMeetWorkspaceFilesInOtherLetterCase) {
    ReplaySession session;
    session.record(nestedCalls());
    session.addSource("main.qx");
    const std::string lib = session.addSource("src/lib.qx");
    session.start();
    session.setBreakpoints(lib, {21});
    session.configurationDone();
    EXPECT_EQ(session.nextPlace(), "lib.qx:21");
    const json top = session.topFrames()[0];
    EXPECT_EQ(top["name"], "OUTER");
    EXPECT_EQ(top["source"]["name"], "lib.qx");
    EXPECT_EQ(top["source"]["path"], lib);
    EXPECT_EQ(top["source"]["sourceReference"], 0);
    const json caller = session.callerFrames()[0];
    EXPECT_EQ(caller["source"]["path"], session.workspace + "/main.qx");
    session.command("continue");
    EXPECT_EQ(session.nextPlace(), "terminated");
    session.finish();
}

TEST(ReplayBreakpoints, ClosingStdinDuringALongContinueEndsPromptly) {
    ReplaySession session;
    session.recordSql(busyRecordingSql("LONG.QX", 600000));
    const std::string file = session.addSource("long.qx");
    session.start();
    session.setBreakpoints(file, {1});
    session.configurationDone();
    EXPECT_EQ(session.nextPlace(30s), "long.qx:1");
    session.command("continue");
    const auto closed = std::chrono::steady_clock::now();
    session.finish(3s);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s);
    // The continue was cut short, not run to its end.
    for (const json& message : session.client.transcript())
        EXPECT_NE(message.value("event", ""), "terminated");
}

// The protocol's breakpoints list is what counts; the deprecated lines
// stand in for it only when it is absent, and a request with neither clears
// the source's breakpoints. Both modes read the request the same way.
TEST(ReplayBreakpoints, TheBreakpointsListCountsAndLinesAreOptional) {
    struct Case {
        const char* label;
        json arguments;  // besides the source
        std::vector<int> answeredLines;
        Place firstPlace;
        // Time travel stops at the last moment instead of ending the replay.
        Place firstPlaceTimeTravel;
    };
    const Case cases[] = {
        {"breakpoints only", {{"breakpoints", {{{"line", 30}}}}}, {30}, "lib.qx:30", "lib.qx:30"},
        {"lines only", {{"lines", {30}}}, {30}, "lib.qx:30", "lib.qx:30"},
        {"both: the breakpoints count",
         {{"breakpoints", {{{"line", 31}}}}, {"lines", {30}}},
         {31},
         "lib.qx:31",
         "lib.qx:31"},
        {"neither: cleared", json::object(), {}, "terminated", "main.qx:13"},
    };
    for (const bool timeTravel : {false, true}) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.label) + (timeTravel ? ", time travel" : "");
            ReplaySession session;
            session.record(nestedCalls());
            session.addSource("main.qx");
            const std::string lib = session.addSource("src/lib.qx");
            session.start(json::object(), {{"timeTravel", timeTravel}, {"stopOnEntry", false}});
            // A breakpoint set before, which every case replaces.
            session.setBreakpoints(lib, {20});
            json arguments = c.arguments;
            arguments["source"] = {{"path", lib}};
            const json answer = session.client.request("setBreakpoints", arguments);
            ASSERT_EQ(answer["success"], true) << label << ": " << answer;
            std::vector<int> answered;
            for (const auto& b : answer["body"]["breakpoints"]) {
                answered.push_back(b["line"].get<int>());
                EXPECT_EQ(b["verified"], true) << label;
            }
            EXPECT_EQ(answered, c.answeredLines) << label;
            session.configurationDone();
            EXPECT_EQ(session.nextPlace(), timeTravel ? c.firstPlaceTimeTravel : c.firstPlace)
                << label;
            session.finish();
        }
    }
}

}  // namespace
