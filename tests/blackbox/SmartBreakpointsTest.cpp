// Breakpoints of the time-travel mode over the protocol: conditions and hit
// counts that stop the same way forwards and backwards, logpoints that
// print a whole loop at once and never stop, logpoints sent again, refused
// conditions and the lines a breakpoint can take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
using testsupport::RecordingBuilder;

// MAIN.QX: line 10 (TOTAL = 0), five iterations of line 11 (I = i) and
// line 12 (TOTAL = 1 + ... + i, NAME = "item<i>"), then line 13. The
// moments are 250 ms apart from 22:13:20 UTC; the last line 12 is stamped
// with a text.
std::string loopRecording() {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1).change(1, 1, "LOCAL", "TOTAL", "Numeric", "0");
    int total = 0;
    for (int i = 1; i <= 5; ++i) {
        total += i;
        r.moment(2 * i, "MAIN.QX", "MAIN", 11, 1)
            .change(2 * i, 2, "LOCAL", "I", "Numeric", std::to_string(i));
        r.moment(2 * i + 1, "MAIN.QX", "MAIN", 12, 1)
            .change(2 * i + 1, 1, "LOCAL", "TOTAL", "Numeric", std::to_string(total))
            .change(2 * i + 1, 3, "LOCAL", "NAME", "Character", "item" + std::to_string(i));
    }
    r.moment(12, "MAIN.QX", "MAIN", 13, 1);
    // The UPDATE reaches only rows that exist, so it follows the last moment. Moment 3 gets 750 ms
    // and prints as 22:13:20.750.
    r.sql("UPDATE STACK_MOMENT SET TIMESTAMP = 1700000000000 + ID * 250;");
    r.sql("UPDATE STACK_MOMENT SET TIMESTAMP = 'late' WHERE ID = 11;");
    return r.sqlText();
}

// One step of a session: "set" (the file's breakpoints), "locations" (a
// range of lines), "configurationDone" or a command.
struct Step {
    std::string action;
    // Read for "set" and "locations" only; the other actions send a fixed threadId and can leave
    // it null.
    json arguments = json();
};

// A time-travel session over the loop recording, driven step by step.
class LoopSession {
  public:
    // Runs the steps; returns what the editor saw, one text per thing.
    std::vector<std::string> run(const std::vector<Step>& steps) {
        session.recordSql(loopRecording());
        main = session.addSource("main.qx");
        // With stopOnEntry off, configurationDone runs on to the first breakpoint that stops, or
        // to the end of the recording, so that step already yields a stop text.
        session.start(json::object(), {{"timeTravel", true},
                                       {"stopOnEntry", false},
                                       {"replayExecId", RecordingBuilder::kExecutionId}});
        for (const Step& step : steps) {
            if (step.action == "set") {
                setBreakpoints(step.arguments);
            } else if (step.action == "locations") {
                locations(step.arguments);
            } else {
                // The action is the name of the request itself, so a new command needs no branch
                // here as long as it ends in a stop; otherwise the step waits out the timeout and
                // adds "nothing".
                const json answer = session.client.request(step.action, {{"threadId", 1}});
                EXPECT_EQ(answer["success"], true) << answer;
                outputsThenStop();
            }
        }
        session.finish();
        return seen;
    }

  private:
    void setBreakpoints(const json& breakpoints) {
        json lines = json::array();
        for (const json& b : breakpoints) lines.push_back(b["line"]);
        const json answer = session.client.request(
            "setBreakpoints",
            {{"source", {{"path", main}}}, {"breakpoints", breakpoints}, {"lines", lines}});
        for (const json& b : answer["body"]["breakpoints"]) {
            // Only refusals leave a text. A case that expects none therefore also checks that no
            // breakpoint it set came back unverified.
            if (b["verified"] == false)
                seen.push_back("refused " + std::to_string(b["line"].get<int>()) + ": " +
                               b.value("message", ""));
        }
        // Whatever the request prints comes before the answer to the next one.
        session.client.request("threads");
        // The answer to "threads" has arrived by now, so the outputs are already here and a wait
        // of 0 ms is enough. Left unread, they would turn up among the texts of the next command.
        while (const auto output = session.client.waitFor(isOutput, 0ms))
            seen.push_back(outputText(*output));
    }

    void locations(const json& range) {
        // A range without endLine asks about its one line; the source is added here because the
        // path is known only once the session has made the file.
        json arguments = range;
        arguments["source"] = {{"path", main}};
        const json answer = session.client.request("breakpointLocations", arguments);
        std::string lines = "locations";
        for (const json& location : answer["body"]["breakpoints"])
            lines += " " + std::to_string(location["line"].get<int>());
        seen.push_back(lines);
    }

    void outputsThenStop() {
        for (;;) {
            // One wait takes outputs and stops alike, so the texts keep the order of arrival and a
            // logpoint that printed after the stop would show. The 10 seconds apply to each
            // message, not to the whole run.
            const auto message = session.client.waitFor(
                [](const json& m) { return isOutput(m) || m.value("event", "") == "stopped"; },
                10s);
            if (!message) {
                // A timeout becomes a text of its own, so the case fails on the comparison of the
                // lists.
                seen.push_back("nothing");
                return;
            }
            if (isOutput(*message)) {
                seen.push_back(outputText(*message));
                continue;
            }
            const json& body = (*message)["body"];
            const json top = session.topFrames()[0];
            const json value =
                session.client.request("evaluate", {{"expression", "I"}, {"context", "watch"}});
            // Where I is not visible yet the watch is refused, saying so.
            const std::string shown = value["success"] == true
                                          ? value["body"]["result"].get<std::string>()
                                          : "(" + value.value("message", "") + ")";
            // The description wins where the stop has one, such as "End of the recording";
            // otherwise the reason is shown. The reason is read in both cases, so a stop must
            // carry it.
            seen.push_back(body.value("description", body["reason"].get<std::string>()) + " " +
                           std::to_string(top["line"].get<int>()) + " I=" + shown);
            return;
        }
    }

    static bool isOutput(const json& m) { return m.value("event", "") == "output"; }

    // Checks what logpoint outputs have in common, then drops the closing newline so that the
    // tables can list plain texts such as "out 12 [late] 5".
    std::string outputText(const json& output) const {
        const json& body = output["body"];
        EXPECT_EQ(body["category"], "console");
        EXPECT_EQ(body["source"]["path"], main);
        std::string text = body["output"];
        EXPECT_EQ(text.back(), '\n');
        text.pop_back();
        return "out " + std::to_string(body["line"].get<int>()) + " " + text;
    }

    ReplaySession session;
    std::string main;
    std::vector<std::string> seen;
};

TEST(SmartBreakpoints, SessionsSeeWhatTheirBreakpointsAsk) {
    const json twoLogpoints = {
        {{"line", 12}, {"logMessage", "I={I} total={TOTAL} {{{NAME}}}"}},
        {{"line", 11}, {"logMessage", "at 11 I={I}"}, {"hitCondition", ">4"}}};
    // In the hit count case TOTAL > 1 holds for I = 2, 3, 4 and 5, and %2 takes the second and
    // fourth of these: I=3 and I=5. Counting only moments where the condition holds is what makes
    // both directions stop at the same places.
    const struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> seen;
    } cases[] = {
        {"a condition stops where it holds, forwards and backwards",
         {{"set", {{{"line", 12}, {"condition", "I >= 3 .AND. NAME <> 'item4'"}}}},
          {"configurationDone"},
          {"continue"},
          {"continue"},
          {"reverseContinue"},
          {"reverseContinue"},
          {"reverseContinue"}},
         {"breakpoint 12 I=3", "breakpoint 12 I=5", "End of the recording 13 I=5",
          "breakpoint 12 I=5", "breakpoint 12 I=3",
          "Start of the recording 10 I=(I is not visible here)"}},
        {"a hit count counts from the start of the recording whichever way the replay goes",
         {{"set", {{{"line", 12}, {"condition", "TOTAL > 1"}, {"hitCondition", "%2"}}}},
          {"configurationDone"},
          {"continue"},
          {"reverseContinue"},
          {"stepBack"},
          {"continue"},
          {"reverseContinue"},
          {"reverseContinue"}},
         {"breakpoint 12 I=3", "breakpoint 12 I=5", "breakpoint 12 I=3", "step 11 I=3",
          "breakpoint 12 I=3", "Start of the recording 10 I=(I is not visible here)",
          "Start of the recording 10 I=(I is not visible here)"}},
        {"a logpoint prints every iteration at once, in timeline order, and never stops",
         {{"set", twoLogpoints}, {"configurationDone"}, {"reverseContinue"}},
         {"out 12 [22:13:20.750] I=1 total=1 {item1}", "out 12 [22:13:21.250] I=2 total=3 {item2}",
          "out 12 [22:13:21.750] I=3 total=6 {item3}", "out 12 [22:13:22.250] I=4 total=10 {item4}",
          "out 11 [22:13:22.500] at 11 I=5", "out 12 [late] I=5 total=15 {item5}",
          "End of the recording 13 I=5", "Start of the recording 10 I=(I is not visible here)"}},
        {"a logpoint sent again unchanged prints nothing; changed or set again, it prints",
         {{"set", {{{"line", 12}, {"logMessage", "{I}"}, {"condition", "I > 3"}}}},
          {"configurationDone"},
          {"set", {{{"line", 12}, {"logMessage", "{I}"}, {"condition", "I > 3"}}, {{"line", 11}}}},
          {"set", {{{"line", 12}, {"logMessage", "{I}"}, {"condition", "I > 4"}}, {{"line", 11}}}},
          {"set", {{{"line", 11}}}},
          {"set", {{{"line", 12}, {"logMessage", "{I}"}, {"condition", "I > 4"}}}},
          {"reverseContinue"}},
         {"out 12 [22:13:22.250] 4", "out 12 [late] 5", "End of the recording 13 I=5",
          "out 12 [late] 5", "out 12 [late] 5",
          "Start of the recording 10 I=(I is not visible here)"}},
        {"a condition or hit condition that does not parse is refused, saying where",
         {{"set",
           {{{"line", 12}, {"condition", "(I = 3"}},
            {{"line", 11}, {"hitCondition", "%0"}},
            {{"line", 99}},
            {{"line", 10}, {"condition", "I = 1 = 2"}}}},
          {"configurationDone"}},
         {"refused 12: Condition: ')' expected at column 7",
          "refused 11: Hit condition: %0 takes no hit: a number from 1 expected at column 2",
          "refused 99: The recording never ran this line",
          "refused 10: Condition: unexpected '=' at column 7", "End of the recording 13 I=5"}},
        {"two breakpoints for one line: both answered, the last one counts",
         {{"set", {{{"line", 12}, {"condition", "I = 1"}}, {{"line", 12}, {"condition", "I = 2"}}}},
          {"configurationDone"},
          {"continue"}},
         {"breakpoint 12 I=2", "End of the recording 13 I=5"}},
        {"breakpoint locations are the lines the recording ran",
         {{"locations", {{"line", 1}, {"endLine", 20}}},
          {"locations", {{"line", 12}}},
          {"locations", {{"line", 14}, {"endLine", 99}}},
          {"configurationDone"}},
         {"locations 10 11 12 13", "locations 12", "locations", "End of the recording 13 I=5"}},
    };
    // Each case gets a session of its own, so no breakpoint or printed logpoint carries over. The
    // whole list is compared, so an extra stop or output fails as well as a lacking one.
    for (const Case& c : cases) EXPECT_EQ(LoopSession().run(c.steps), c.seen) << c.label;
}

}  // namespace
