// Hostile recordings, in both modes: texts that are blobs or not UTF-8,
// TIMELINE rows that name no moment and moments that name no TIMELINE row,
// lines that do not fit 32 bits, and a storm of requests while the
// recording loads. The adapter answers every request with a schema-valid
// message, never shows or stops on a wrapped line, and ends with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// MAIN.QX lines 1 to 5 at level 1, a local NCOUNT changing at each; `damage`
// is SQL run afterwards.
std::string recordingWith(const std::string& damage) {
    return testsupport::momentsRecordingSql(
               {{"MAIN.QX", "MAIN", 1, 1},
                {"MAIN.QX", "MAIN", 2, 1},
                {"MAIN.QX", "MAIN", 3, 1},
                {"MAIN.QX", "MAIN", 4, 1},
                {"MAIN.QX", "MAIN", 5, 1}},
               {{1, "NCOUNT", "1"}, {2, "CTEXT", "a"}, {3, "NCOUNT", "3"}, {4, "NCOUNT", "4"}}) +
           damage;
}

struct Case {
    const char* label;
    std::string damage;
    // The lines the replay stops on with a breakpoint on each of lines 1 to
    // 5, in order, before its end.
    std::vector<int> stops;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"nothing wrong", "", {1, 2, 3, 4, 5}},
        {"blobs in the text columns",
         "UPDATE STACK_FRAME SET FUNCTIONNAME = x'00FF4D41'; "
         "UPDATE VARIABLE SET NAME = x'FFFE00' WHERE ID = 2; "
         "UPDATE VARIABLE_VALUE SET VALUEASSTRING = x'00010203FF' WHERE ID = 2;",
         {1, 2, 3, 4, 5}},
        {"texts that are not UTF-8",
         "UPDATE STACK_FRAME SET FUNCTIONNAME = CAST(x'4DC3' AS TEXT); "
         "UPDATE VARIABLE SET NAME = CAST(x'43805445' AS TEXT) WHERE ID = 2; "
         "UPDATE VARIABLE_VALUE SET VALUEASSTRING = CAST(x'61FF62C0' AS TEXT) WHERE ID = 2;",
         {1, 2, 3, 4, 5}},
        {"TIMELINE rows that name no moment",
         "INSERT INTO TIMELINE VALUES (100, 1, 999), (101, 1, NULL), (102, 1, 'x');",
         {1, 2, 3, 4, 5}},
        {"moments whose TIMELINE row is missing",
         "DELETE FROM TIMELINE WHERE ID IN (2, 4);",
         {1, 3, 5}},
        {"a line beyond 32 bits that wraps to line 3",
         "UPDATE STACK_MOMENT SET SOURCELINE = 4294967299 WHERE ID = 3;",
         {1, 2, 4, 5}},
        {"a line of 2^31, which wraps to a negative line",
         "UPDATE STACK_MOMENT SET SOURCELINE = 2147483648 WHERE ID = 2;",
         {1, 3, 4, 5}},
    };
    return table;
}

// What the editor asks at a stop; every answer must come.
void inspect(replayscenario::ReplaySession& s) {
    const json frames = s.stackTrace(0, 20)["body"]["stackFrames"];
    ASSERT_FALSE(frames.empty());
    const int frameId = frames[0]["id"];
    const json scopes = s.client.request("scopes", {{"frameId", frameId}})["body"]["scopes"];
    for (const json& scope : scopes)
        s.client.request("variables", {{"variablesReference", scope["variablesReference"]}});
    s.client.request("evaluate",
                     {{"expression", "NCOUNT"}, {"frameId", frameId}, {"context", "watch"}});
}

int lineOfStop(replayscenario::ReplaySession& s) { return s.topFrames()[0]["line"]; }

void runCase(const Case& c, bool travel) {
    replayscenario::ReplaySession s;
    s.recordSql(recordingWith(c.damage));
    const std::string main = s.addSource("main.qx");
    s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
    const json set = s.setBreakpoints(main, {1, 2, 3, 4, 5});
    ASSERT_EQ(set["success"], true) << set;
    if (travel) {
        // Verified exactly where a moment shows the line.
        for (const json& b : set["body"]["breakpoints"]) {
            const bool shown =
                std::find(c.stops.begin(), c.stops.end(), b["line"].get<int>()) != c.stops.end();
            EXPECT_EQ(b["verified"], shown) << b;
        }
    }
    s.configurationDone();
    std::vector<int> stops;
    for (std::size_t i = 0; i <= c.stops.size(); ++i) {
        const auto stop = s.client.waitFor(
            [](const json& m) {
                return m.value("event", "") == "stopped" || m.value("event", "") == "terminated";
            },
            20s);
        ASSERT_TRUE(stop.has_value()) << "neither a stop nor the end";
        if ((*stop)["event"] == "terminated") break;
        if ((*stop)["body"].value("description", "") == "End of the recording") break;
        stops.push_back(lineOfStop(s));
        inspect(s);
        s.command("continue");
    }
    EXPECT_EQ(stops, c.stops);
    s.finish(20s);
}

TEST(HostileRecording, EveryRequestIsAnsweredAndNoLineIsWrapped) {
    for (const bool travel : {false, true}) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.label) + (travel ? " (time travel)" : " (default)"));
            runCase(c, travel);
        }
    }
}

// 10,000 requests of every kind sent at once, while a long recording loads:
// each is answered, in order, and the replay then stops where it should.
TEST(HostileRecording, AStormOfRequestsDuringTheLoadIsAnsweredWhole) {
    constexpr int kStorm = 10000;
    for (const bool travel : {false, true}) {
        SCOPED_TRACE(travel ? "time travel" : "default");
        replayscenario::ReplaySession s;
        s.recordSql(replayscenario::longRecordingSql("MAIN.QX", 300000));
        const std::string main = s.addSource("main.qx");
        s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
        const std::vector<std::pair<std::string, json>> kinds = {
            {"threads", nullptr},
            {"stackTrace", {{"threadId", 1}}},
            {"scopes", {{"frameId", 1}}},
            {"variables", {{"variablesReference", 1}}},
            {"evaluate", {{"expression", "NCOUNT"}, {"frameId", 1}, {"context", "watch"}}},
            {"setBreakpoints",
             {{"source", {{"path", main}}}, {"breakpoints", {{{"line", 2}}}}, {"lines", {2}}}},
            {"breakpointLocations", {{"source", {{"path", main}}}, {"line", 1}}},
            {"gotoTargets", {{"source", {{"path", main}}}, {"line", 2}}},
            {"completions", {{"text", "N"}, {"column", 2}}},
            {"loadedSources", nullptr},
            {"noSuchCommand", nullptr},
        };
        // In bursts the pipes hold, so that neither side waits on the other
        // to read.
        constexpr int kBurst = 50;
        for (int sent = 0; sent < kStorm; sent += kBurst) {
            std::vector<int> burst;
            for (int i = sent; i < sent + kBurst; ++i) {
                const auto& [command, arguments] = kinds[i % kinds.size()];
                burst.push_back(s.client.sendRequest(command, arguments));
            }
            for (const int seq : burst)
                ASSERT_TRUE(s.client.waitForResponse(seq, 60s).has_value())
                    << "no answer to " << seq;
        }
        s.configurationDone();
        ASSERT_TRUE(s.nextStop(30s).has_value());
        EXPECT_EQ(lineOfStop(s), 2);
        s.finish(20s);
    }
}

}  // namespace
