// The stack trace of a stop: pages of the whole stack, innermost first, as
// startFrame and levels select them; the editor asks for the innermost frame
// alone, then for the next nineteen.

#include <gtest/gtest.h>

#include "tests/blackbox/ReplayScenario.h"

namespace {

using nlohmann::json;
using namespace replayscenario;

std::vector<int> linesOf(const json& frames) {
    std::vector<int> lines;
    for (const json& frame : frames) lines.push_back(frame["line"]);
    return lines;
}

// MAIN (line 10, level 1) calls RECURSE, which calls itself down to level 30;
// the call at level k is on line 100 + k.
std::vector<Moment> recursionThirtyDeep() {
    std::vector<Moment> moments = {{"MAIN.QX", "MAIN", 10, 1}};
    for (int level = 2; level <= 30; ++level)
        moments.push_back({"REC.QX", "RECURSE", 100 + level, level});
    return moments;
}

// The stackTrace arguments asked at every stop, in this order.
const std::vector<std::pair<const char*, json>> kPageRequests = {
    {"absent", json::object()},
    {"0 with 1", {{"startFrame", 0}, {"levels", 1}}},
    {"1 with 19", {{"startFrame", 1}, {"levels", 19}}},
    {"0 with 0", {{"startFrame", 0}, {"levels", 0}}},
    {"1 with 0", {{"startFrame", 1}, {"levels", 0}}},
    {"2 with 1", {{"startFrame", 2}, {"levels", 1}}},
    {"20 with 19", {{"startFrame", 20}, {"levels", 19}}},
    {"25 with 10", {{"startFrame", 25}, {"levels", 10}}},
    {"35 with 5", {{"startFrame", 35}, {"levels", 5}}},
};

TEST(SteppingStackTrace, StartFrameAndLevelsPageTheWholeStack) {
    std::vector<int> thirtyDeep;  // 130, 129, ..., 102, then MAIN's 10
    for (int line = 130; line >= 102; --line) thirtyDeep.push_back(line);
    thirtyDeep.push_back(10);
    struct Stack {
        const char* label;
        std::vector<Moment> moments;
        const char* file;  // the workspace file and line of the stop
        int stopLine;
        std::vector<int> whole;
        // Per request of kPageRequests: the first frame of the whole stack
        // answered and how many follow it.
        std::vector<std::pair<std::size_t, std::size_t>> pages;
    } stacks[] = {
        {"one frame",
         nestedCalls(),
         "main.qx",
         10,
         {10},
         {{0, 1}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"three frames",
         nestedCalls(),
         "src/lib.qx",
         30,
         {30, 21, 11},
         {{0, 3}, {0, 1}, {1, 2}, {0, 3}, {1, 2}, {2, 1}, {3, 0}, {3, 0}, {3, 0}}},
        {"thirty frames",
         recursionThirtyDeep(),
         "rec.qx",
         130,
         thirtyDeep,
         {{0, 30}, {0, 1}, {1, 19}, {0, 30}, {1, 29}, {2, 1}, {20, 10}, {25, 5}, {30, 0}}},
    };
    for (const Stack& stack : stacks) {
        SCOPED_TRACE(stack.label);
        ReplaySession session;
        session.record(stack.moments);
        session.addSource("main.qx");
        session.addSource("src/lib.qx");
        session.addSource("rec.qx");
        session.start();
        session.setBreakpoints(session.workspace + "/" + stack.file, {stack.stopLine});
        session.configurationDone();
        ASSERT_NE(session.nextPlace(), "terminated");

        json all;
        for (std::size_t i = 0; i < kPageRequests.size(); ++i) {
            const auto& [label, arguments] = kPageRequests[i];
            json request = arguments;
            request["threadId"] = 1;
            const json response = session.client.request("stackTrace", request);
            ASSERT_EQ(response["success"], true) << label << response;
            const json& body = response["body"];
            if (i == 0) all = body["stackFrames"];
            const auto [first, count] = stack.pages[i];
            const std::vector<int> expected(stack.whole.begin() + first,
                                            stack.whole.begin() + first + count);
            EXPECT_EQ(linesOf(body["stackFrames"]), expected) << label;
            EXPECT_EQ(body["totalFrames"], stack.whole.size()) << label;
            // A page holds the very frames of the whole stack, ids included.
            for (std::size_t k = 0; k < count && first + k < all.size(); ++k)
                EXPECT_EQ(body["stackFrames"][k]["id"], all[first + k]["id"]) << label;
        }

        // The ids of one stop are consecutive, innermost first.
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ(all[i]["id"], all[0]["id"].get<int>() + static_cast<int>(i));
        EXPECT_EQ(all[0]["column"], 1);

        for (const char* member : {"startFrame", "levels"}) {
            json arguments = {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}};
            arguments[member] = -1;
            const json refused = session.client.request("stackTrace", arguments);
            EXPECT_EQ(refused["success"], false) << member;
            EXPECT_EQ(refused["message"],
                      std::string("stackTrace: arguments.") + member + " must not be negative");
        }
        session.finish();
    }
}

// Frames the workspace cannot show: an empty source at line 0 is left out,
// a code block ("{" in its name) is listed as "internal", an unknown source
// keeps its recorded name; debug_ignoreSourceNotFound drops the listing when
// the innermost frame is unresolved.
TEST(SteppingStackTrace, FramesWithoutAWorkspaceFile) {
    const std::vector<Moment> moments = {{"MAIN.QX", "MAIN", 10, 1}, {"GONE.QX", "LOST", 40, 2},
                                         {"{BLOCK}", "EVAL", 5, 3},  {"", "", 0, 4},
                                         {"LIB.QX", "INNER", 30, 5}, {"LIB.QX", "INNER", 31, 5},
                                         {"GONE.QX", "LOST", 41, 2}};
    struct Case {
        const char* label;
        bool ignoreSourceNotFound;
    } cases[] = {{"listed", false}, {"ignore flag", true}};
    for (const Case& c : cases) {
        ReplaySession session;
        session.record(moments);
        session.addSource("main.qx");
        session.addSource("src/lib.qx");
        session.start({{"debug_ignoreSourceNotFound", c.ignoreSourceNotFound}});
        session.setBreakpoints(session.workspace + "/src/lib.qx", {30});
        session.configurationDone();
        ASSERT_EQ(session.nextPlace(), "lib.qx:30") << c.label;

        // The innermost frame resolves: the flag changes nothing below it.
        const json top = session.topFrames();
        ASSERT_EQ(top.size(), 1u);
        const json callers = session.callerFrames();
        ASSERT_EQ(callers.size(), 3u) << c.label << callers;
        EXPECT_EQ(callers[0]["name"], "internal");
        EXPECT_EQ(callers[0]["source"], json::parse(R"({"name":"{BLOCK}","path":"{BLOCK}",
            "sourceReference":666,"sources":[],"checksums":[]})"));
        EXPECT_EQ(callers[0]["id"], top[0]["id"].get<int>() + 1) << "no id for the empty frame";
        EXPECT_EQ(callers[1]["name"], "LOST");
        EXPECT_EQ(callers[1]["source"]["name"], "GONE.QX");
        EXPECT_EQ(callers[1]["source"]["sourceReference"], 666);
        EXPECT_EQ(callers[2]["source"]["path"], session.workspace + "/main.qx");

        // Stepping on ends in GONE.QX, which is never shown: the replay
        // steps over to the end, and the last moment reported is GONE.QX 41.
        session.command("next");
        EXPECT_EQ(session.nextPlace(), "lib.qx:31") << c.label;
        session.command("next");
        EXPECT_EQ(session.nextPlace(), "terminated") << c.label;
        const json lastTop = session.stackTrace(0, 1)["body"];
        const json lastCallers = session.callerFrames();
        if (c.ignoreSourceNotFound) {
            EXPECT_EQ(lastTop, json::parse(R"({"stackFrames":[],"totalFrames":0})")) << c.label;
            EXPECT_EQ(lastCallers, json::array()) << c.label;
        } else {
            ASSERT_EQ(lastTop["stackFrames"].size(), 1u) << c.label;
            EXPECT_EQ(lastTop["stackFrames"][0]["line"], 41);
            EXPECT_EQ(lastTop["stackFrames"][0]["source"]["sourceReference"], 666);
            EXPECT_EQ(linesOf(lastCallers), std::vector<int>{10});
        }
        session.finish();
    }
}

// A stop that lists no frame (its innermost source unresolved, with
// debug_ignoreSourceNotFound) keeps the innermost frame of the stop before:
// the stack is empty and says so, while the scopes of that frame read it as
// it is at this stop.
TEST(SteppingStackTrace, AStopWithoutFramesKeepsTheFrameBefore) {
    ReplaySession session;
    session.recordSql(testsupport::momentsRecordingSql(
        {{"MAIN.QX", "MAIN", 10, 1}, {"MAIN.QX", "MAIN", 11, 1}, {"GONE.QX", "LOST", 40, 2}},
        {{1, "NCOUNT", "1"}, {2, "NCOUNT", "2"}}));
    session.addSource("main.qx");
    session.start({{"debug_ignoreSourceNotFound", true}});
    session.setBreakpoints(session.workspace + "/main.qx", {11});
    session.configurationDone();
    ASSERT_EQ(session.nextPlace(), "main.qx:11");
    const int mainFrame = session.topFrames()[0]["id"];
    // LOST is never shown: the step in goes on to the end and stays there.
    session.command("stepIn");
    ASSERT_EQ(session.nextPlace(), "terminated");
    EXPECT_EQ(session.stackTrace(0, 20)["body"],
              json::parse(R"({"stackFrames":[],"totalFrames":0})"));
    const json scopes = session.client.request("scopes", {{"frameId", mainFrame}});
    ASSERT_EQ(scopes["body"]["scopes"].size(), 1u) << scopes;
    EXPECT_EQ(scopes["body"]["scopes"][0]["name"], "Local");
    const json locals = session.client.request(
        "variables", {{"variablesReference", scopes["body"]["scopes"][0]["variablesReference"]}});
    ASSERT_EQ(locals["body"]["variables"].size(), 1u) << locals;
    EXPECT_EQ(locals["body"]["variables"][0]["value"], "2");
    session.finish();
}

}  // namespace
