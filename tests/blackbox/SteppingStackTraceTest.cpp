// The stack trace of a stop: the innermost frame alone, then the frames below
// it, as an editor with delayed stack loading asks for them.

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

TEST(SteppingStackTrace, TheRequestPairSelectsTheInnermostFrameOrTheOthers) {
    struct Case {
        const char* label;
        int stopLine;  // a line of lib.qx or main.qx where the stop is
        const char* file;
        std::vector<int> top, callers;
    } cases[] = {
        {"three frames", 30, "src/lib.qx", {30}, {21, 11}},
        {"one frame", 10, "main.qx", {10}, {}},
    };
    for (const Case& c : cases) {
        ReplaySession session;
        session.record(nestedCalls());
        session.addSource("main.qx");
        session.addSource("src/lib.qx");
        session.start();
        session.setBreakpoints(session.workspace + "/" + c.file, {c.stopLine});
        session.configurationDone();
        ASSERT_NE(session.nextPlace(), "terminated") << c.label;

        const json innermost = session.stackTrace(0, 1)["body"];
        EXPECT_EQ(linesOf(innermost["stackFrames"]), c.top) << c.label;
        EXPECT_EQ(innermost["totalFrames"], 1) << c.label;
        // Every other pair gives all the frames below, uncut.
        for (const auto& [start, levels] : {std::pair{1, 20}, {0, 0}, {2, 1}, {1, 1}}) {
            const json body = session.stackTrace(start, levels)["body"];
            EXPECT_EQ(linesOf(body["stackFrames"]), c.callers) << c.label << " " << start;
            if (c.callers.empty()) {
                EXPECT_FALSE(body.contains("totalFrames")) << c.label;
            } else {
                EXPECT_EQ(body["totalFrames"], c.callers.size()) << c.label;
            }
        }
        const json missing = session.client.request("stackTrace", {{"threadId", 1}});
        EXPECT_EQ(linesOf(missing["body"]["stackFrames"]), c.callers) << c.label;

        // The ids of one stop are consecutive, innermost first.
        json all = session.topFrames();
        for (const json& frame : session.callerFrames()) all.push_back(frame);
        for (size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ(all[i]["id"], all[0]["id"].get<int>() + static_cast<int>(i)) << c.label;
        EXPECT_EQ(all[0]["column"], 1);
        session.finish();
    }
}

// Frames the workspace cannot show: an empty source at line 0 is left out,
// a code block ("{" in its name) is listed as "internal", an unknown source
// keeps its recorded name; debug_ignoreSourceNotFound drops the listing when
// the innermost frame is unresolved.
TEST(SteppingStackTrace, FramesWithoutAWorkspaceFile) {
    const std::vector<Moment> moments = {{"MAIN.QX", "MAIN", 10, 1},   {"GONE.QX", "LOST", 40, 2},
                                         {"{BLOCK}", "EVAL", 5, 3},    {"", "", 0, 4},
                                         {"LIB.QX", "INNER", 30, 5},   {"LIB.QX", "INNER", 31, 5},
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
            EXPECT_EQ(lastTop, json::parse(R"({"stackFrames":[]})")) << c.label;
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

}  // namespace
