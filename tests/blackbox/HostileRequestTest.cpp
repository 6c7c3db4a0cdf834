// Hostile requests at a stop, in both modes: each is answered, promptly,
// with a schema-valid message; a request past a bound is refused naming the
// bound, a value past its bound is shown cut with its whole length, and an
// error message quotes at most a few hundred characters of the request.
// The full-size forms are in bench/request_hardening.py.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/SanitizerPace.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The recording's length and an expected result at once: time travel must verify this many
// breakpoints, and breakpointLocations must list this many lines.
constexpr int kLines = 50;
// Must stay at 15 or more, because the paging case reads elements [11] to [15] of ARR.
constexpr int kElements = 300;
constexpr std::size_t kBigValue = 100 * 1024;  // past the 64 KiB a value shows
// What an error message may hold beside what it quotes.
constexpr std::size_t kLongestMessage = 600;

// MAIN.QX runs lines 1 to kLines once each; at the second moment MAIN holds
// ARR (kElements numbers) and BIG (a text of kBigValue bytes).
std::string hostileRequestRecording() {
    const std::string n = std::to_string(kLines);
    const std::string e = std::to_string(kElements);
    // A common table expression lives for one statement, so this prefix is repeated before each
    // INSERT that needs the numbers 1 to kElements. It ends in a space and is no statement by
    // itself.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + e + ") ";
    // The schema comes first, then one transaction fills the tables. ARR and BIG take the ids 1
    // and 2, and element i takes 10 + i, so the elements use 11 to 310 and cannot collide with
    // them. Each element names parent 1, which is ARR, and holds i * 7: element [3] has id 13 and
    // the value 21. SQLite's printf repeats the x to the given precision, which keeps BIG's text
    // out of the SQL itself.
    return testsupport::recordingSchemaSql() +
           "BEGIN;"
           "INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');"
           "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           n +
           ") INSERT INTO STACK_MOMENT SELECT i, 1, i, 1, i, i FROM n;"
           "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;"
           "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'ARR', 0), (2, 'LOCAL', 'BIG', 0);"
           "INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', ''), (2, 'Character', printf('%." +
           std::to_string(kBigValue) + "c', 'x'));" +
           "INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0), (2, 2, 2, 1, 1, 0);" +
           rows + "INSERT INTO VARIABLE SELECT 10 + i, 'LOCAL', '[' || i || ']', 1 FROM n;" + rows +
           "INSERT INTO VARIABLE_VALUE SELECT 10 + i, 'Numeric', CAST(i * 7 AS TEXT) FROM n;" +
           rows +
           "INSERT INTO VARIABLEMOMENTENTITY SELECT 10 + i, 10 + i, 10 + i, 1, 1, 1 FROM n;"
           "COMMIT;";
}

// What a case may use: the stop's frame, the references of its locals.
struct Stop {
    int frameId = 0;
    int scope = 0;
    // Stays 0 when no local named ARR is listed; the test checks for that before it runs a case.
    int array = 0;
    std::string mainPath;
};

json lines(int first, int count) {
    json breakpoints = json::array();
    for (int line = first; line < first + count; ++line) breakpoints.push_back({{"line", line}});
    return breakpoints;
}

// Keeps the order and the length of its input, so the two arrays of a setBreakpoints request
// agree. Each breakpoint must have a "line" key, since a const json object cannot be indexed by a
// key it lacks.
json lineNumbers(const json& breakpoints) {
    json numbers = json::array();
    for (const json& b : breakpoints) numbers.push_back(b["line"]);
    return numbers;
}

// Builds the arguments and sends nothing; the test's loop sends them. The lines are given twice,
// as breakpoint objects and as plain numbers, and both come from the one list.
json setBreakpoints(const Stop& stop, const json& breakpoints) {
    return {{"source", {{"path", stop.mainPath}}},
            {"breakpoints", breakpoints},
            {"lines", lineNumbers(breakpoints)}};
}

// A response without a message reads as an empty string, in which no bound is found, so a bare
// refusal fails here too. The dump is cut to 300 characters because a wrongly accepted request may
// have a huge answer.
void expectRefusedNaming(const json& response, const std::string& bound) {
    EXPECT_EQ(response["success"], false) << response.dump().substr(0, 300);
    EXPECT_NE(response.value("message", "").find(bound), std::string::npos)
        << response.value("message", "");
}

// A value shown cut: at most the bound and a marker with its whole length
// (the text, and the quotes a text is shown in).
void expectCut(const std::string& text, std::size_t whole) {
    // The 40 bytes leave room for the marker. For BIG it takes 26: the ellipsis is three bytes in
    // UTF-8, the number 102400 six, and the rest is fixed text.
    EXPECT_LE(text.size(), 64 * 1024 + 40);
    // Searched from the end, so the same characters inside the value would not be taken for the
    // marker.
    const std::size_t marker = text.rfind(" \u2026 [");
    ASSERT_NE(marker, std::string::npos) << text.substr(text.size() - 80);
    // Runs to the end of the text and is compared whole below, so anything after the closing
    // bracket fails.
    const std::string said = text.substr(marker);
    // For BIG this accepts 102400, or 102402 when the two quotes are counted.
    EXPECT_TRUE(said == " \u2026 [" + std::to_string(whole) + " bytes in all]" ||
                said == " \u2026 [" + std::to_string(whole + 2) + " bytes in all]")
        << said;
}

// Gives the first match, or an empty string when the name is not listed; an empty string holds no
// cut marker, so it cannot pass as a cut value.
std::string valueOf(const json& variables, const std::string& name) {
    for (const json& v : variables) {
        if (v["name"] == name) return v["value"];
    }
    return "";
}

// Requests are functions because frame ids and references are known only once a session has
// stopped. The check is told the mode, as a right answer can differ between the two.
struct Case {
    const char* label;
    // True for a case that is skipped in the default mode.
    bool travelOnly;
    std::function<std::pair<std::string, json>(const Stop&)> request;
    std::function<void(const json& response, bool travel)> check;
};

// Built on the first call and shared by both modes. The functions capture nothing, so no case
// carries a reference from one session into the next.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"setBreakpoints past the bound of one request", false,
         [](const Stop& s) {
             // One breakpoint more than the 50000 allowed.
             return std::make_pair("setBreakpoints", setBreakpoints(s, lines(1, 50001)));
         },
         [](const json& r, bool) { expectRefusedNaming(r, "at most 50000"); }},
        {"setBreakpoints with a condition past its bound", false,
         [](const Stop& s) {
             // The 5000 characters pass the bound of 4096, so the whole request is refused. A
             // condition within the bound that merely fails to parse is answered differently, in a
             // case further down.
             return std::make_pair(
                 "setBreakpoints",
                 setBreakpoints(s, {{{"line", 2}, {"condition", std::string(5000, '(')}}}));
         },
         [](const json& r, bool) { expectRefusedNaming(r, "at most 4096"); }},
        {"setBreakpoints of 20,000 lines, most never run", false,
         [](const Stop& s) {
             return std::make_pair("setBreakpoints", setBreakpoints(s, lines(1, 20000)));
         },
         [](const json& r, bool travel) {
             ASSERT_EQ(r["success"], true);
             const json& answered = r["body"]["breakpoints"];
             // Each requested breakpoint gets its own answer, also when its line never runs.
             ASSERT_EQ(answered.size(), 20000u);
             int verified = 0;
             for (const json& b : answered) verified += b["verified"].get<bool>() ? 1 : 0;
             // With time travel only the 50 recorded lines are verified; the default mode verifies
             // all 20,000.
             EXPECT_EQ(verified, travel ? kLines : 20000);
         }},
        {"a condition that does not parse, quoted in part", true,
         [](const Stop& s) {
             // At 4001 characters the condition is under the 4096 bound, so it gets as far as
             // parsing, where the unclosed parenthesis fails.
             return std::make_pair(
                 "setBreakpoints",
                 setBreakpoints(s, {{{"line", 2}, {"condition", "(" + std::string(4000, 'A')}}}));
         },
         [](const json& r, bool) {
             // A bad condition does not fail the request: the breakpoint itself comes back
             // unverified, with a message that must quote only part of the 4001 characters.
             ASSERT_EQ(r["success"], true);
             const json& b = r["body"]["breakpoints"][0];
             EXPECT_EQ(b["verified"], false);
             EXPECT_LE(b.value("message", "").size(), kLongestMessage) << b.value("message", "");
         }},
        {"variables of -1", false,
         [](const Stop&) {
             return std::make_pair("variables", json{{"variablesReference", -1}});
         },
         [](const json& r, bool) { expectRefusedNaming(r, "reference -1"); }},
        {"variables of a reference never given", false,
         [](const Stop&) {
             // Fits in a signed 32-bit integer, so the refusal has to come from the lookup and not
             // from the number's size.
             return std::make_pair("variables", json{{"variablesReference", 2000000000}});
         },
         [](const json& r, bool) { expectRefusedNaming(r, "reference 2000000000"); }},
        {"variables of a scope with a value past its bound", false,
         [](const Stop& s) {
             return std::make_pair("variables", json{{"variablesReference", s.scope}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             expectCut(valueOf(r["body"]["variables"], "BIG"), kBigValue);
         }},
        {"variables of an array, start and count without a filter", true,
         [](const Stop& s) {
             return std::make_pair(
                 "variables", json{{"variablesReference", s.array}, {"start", 10}, {"count", 5}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             const json& listed = r["body"]["variables"];
             // Asserted before the indexing below. The start is counted from 0 while element names
             // count from 1, so start 10 with count 5 gives [11] to [15].
             ASSERT_EQ(listed.size(), 5u);
             EXPECT_EQ(listed[0]["name"], "[11]");
             EXPECT_EQ(listed[4]["name"], "[15]");
         }},
        {"evaluate of a value past its bound", false,
         [](const Stop& s) {
             return std::make_pair(
                 "evaluate",
                 json{{"expression", "BIG"}, {"frameId", s.frameId}, {"context", "hover"}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             expectCut(r["body"]["result"], kBigValue);
         }},
        {"evaluate for the clipboard gives the whole value", false,
         [](const Stop& s) {
             return std::make_pair(
                 "evaluate",
                 json{{"expression", "BIG"}, {"frameId", s.frameId}, {"context", "clipboard"}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             // At least, not exactly, because quotes may surround the text. A cut value, at most
             // 65576 bytes, would fall short of the 102400.
             EXPECT_GE(r["body"]["result"].get<std::string>().size(), kBigValue);
         }},
        {"evaluate of an expression past its bound", false,
         [](const Stop& s) {
             return std::make_pair("evaluate", json{{"expression", std::string(100000, '(')},
                                                    {"frameId", s.frameId},
                                                    {"context", "repl"}});
         },
         [](const json& r, bool) { expectRefusedNaming(r, "at most 65536"); }},
        {"evaluate of a long name that names nothing", false,
         [](const Stop& s) {
             // Under the 65536 bound on purpose: the length is accepted, and what is tested is the
             // answer to an unknown name. Success and refusal are both allowed.
             return std::make_pair("evaluate", json{{"expression", std::string(60000, 'Q')},
                                                    {"frameId", s.frameId},
                                                    {"context", "repl"}});
         },
         [](const json& r, bool) {
             EXPECT_LE(r.value("message", "").size(), kLongestMessage);
             if (r["success"] == true) {
                 EXPECT_LE(r["body"]["result"].size(), 64u * 1024 + 40);
             }
         }},
        {"the history of a long name that names nothing", true,
         [](const Stop& s) {
             // With the call around it the expression has 60009 characters, still within the
             // bound, so the refusal is about the name.
             return std::make_pair("evaluate",
                                   json{{"expression", "history(" + std::string(60000, 'Q') + ")"},
                                        {"frameId", s.frameId},
                                        {"context", "repl"}});
         },
         [](const json& r, bool) {
             EXPECT_EQ(r["success"], false);
             EXPECT_LE(r.value("message", "").size(), kLongestMessage);
         }},
        {"completions of a text past its bound", true,
         [](const Stop& s) {
             // The column counts from 1 and points just past the last of the 100,000 characters.
             return std::make_pair("completions", json{{"text", std::string(100000, 'A')},
                                                       {"column", 100001},
                                                       {"frameId", s.frameId}});
         },
         [](const json& r, bool) { expectRefusedNaming(r, "at most 65536"); }},
        {"dataBreakpointInfo of a long name that names nothing", true,
         [](const Stop& s) {
             return std::make_pair("dataBreakpointInfo",
                                   json{{"name", std::string(60000, 'Q')}, {"frameId", s.frameId}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             EXPECT_LE(r["body"]["description"].size(), kLongestMessage);
         }},
        {"setDataBreakpoints past the bound of one request", true,
         [](const Stop&) {
             json breakpoints = json::array();
             // The same id each time: the bound counts entries, so duplicates do not bring the
             // request under it.
             for (int i = 0; i < 50001; ++i) breakpoints.push_back({{"dataId", "1:ARR"}});
             return std::make_pair("setDataBreakpoints", json{{"breakpoints", breakpoints}});
         },
         [](const json& r, bool) { expectRefusedNaming(r, "at most 50000"); }},
        {"breakpointLocations of every line there can be", true,
         [](const Stop& s) {
             return std::make_pair(
                 "breakpointLocations",
                 json{{"source", {{"path", s.mainPath}}}, {"line", 1}, {"endLine", 2147483647}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             // The range asked for ends at the largest 32-bit integer, yet the answer holds just
             // the lines that ran.
             EXPECT_EQ(r["body"]["breakpoints"].size(), static_cast<std::size_t>(kLines));
         }},
        {"stackTrace of every level there can be", false,
         [](const Stop&) {
             return std::make_pair(
                 "stackTrace", json{{"threadId", 1}, {"startFrame", 0}, {"levels", 2147483647}});
         },
         [](const json& r, bool) {
             ASSERT_EQ(r["success"], true);
             EXPECT_EQ(r["body"]["totalFrames"], 1);
         }},
    };
    return table;
}

// A session stopped at line 2, where ARR and BIG are set.
Stop stopAtLine2(replayscenario::ReplaySession& s, bool travel) {
    s.recordSql(hostileRequestRecording());
    Stop stop;
    stop.mainPath = s.addSource("main.qx");
    s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
    s.setBreakpoints(stop.mainPath, {2});
    s.configurationDone();
    // EXPECT and not ASSERT, because a GoogleTest ASSERT needs a function that returns void.
    EXPECT_TRUE(s.nextStop(30s).has_value());
    stop.frameId = s.topFrames()[0]["id"];
    const json scopes = s.client.request("scopes", {{"frameId", stop.frameId}});
    stop.scope = scopes["body"]["scopes"][0]["variablesReference"];
    // ARR's reference is handed out in the listing of its scope, so the scope has to be expanded
    // here before any case can use it.
    const json locals = s.client.request("variables", {{"variablesReference", stop.scope}});
    for (const json& v : locals["body"]["variables"]) {
        if (v["name"] == "ARR") stop.array = v["variablesReference"];
    }
    return stop;
}

TEST(HostileRequest, EveryRequestIsAnsweredPromptlyAndWithinItsBounds) {
    for (const bool travel : {false, true}) {
        replayscenario::ReplaySession s;
        const Stop stop = stopAtLine2(s, travel);
        ASSERT_NE(stop.array, 0) << "ARR is listed with a reference";
        for (const Case& c : cases()) {
            if (c.travelOnly && !travel) continue;
            SCOPED_TRACE(std::string(c.label) + (travel ? " (time travel)" : " (default)"));
            const auto [command, arguments] = c.request(stop);
            // Taken after the request is built, so making 50001 breakpoints does not count as the
            // adapter's time.
            const auto sent = Clock::now();
            // Waits well past the limit checked below, so a slow answer is reported as slow and
            // not as missing.
            const json response = s.client.request(command, arguments, 30s);
            // Generous for a loaded machine: the bench measures the time itself.
            EXPECT_LT(Clock::now() - sent, 5s * testsupport::kSanitizerPace);
            // Holds for each case, whatever its own check looks at; a response without a message
            // counts as length 0.
            EXPECT_LE(response.value("message", "").size(), kLongestMessage);
            c.check(response, travel);
            // The adapter still answers at the stop.
            EXPECT_EQ(s.client.request("threads")["success"], true);
        }
        s.finish(20s);
    }
}

}  // namespace
