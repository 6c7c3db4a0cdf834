// The value history and data breakpoints of the time-travel mode over the
// protocol: histories of a scalar, an array and a value rewritten unchanged;
// data breakpoints that stop at each change forwards and backwards with the
// old and new values, on an element, with conditions and hit counts, passed
// by the steps; a change made where the workspace lacks the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
using testsupport::RecordingBuilder;

// MAIN.QX: line 10 sets TOTAL = 0, ITEMS = {0, 0}, SAME = "x", the public
// COUNT = 0; three iterations of line 11 (I = i) and line 12 (TOTAL grows,
// SAME written again unchanged, ITEMS[i] = 10 * i for i <= 2); line 13
// calls LOST in GONE.QX (not in the workspace), which sets COUNT = 1 at its
// line 40; then lines 14 and 15. Moments 250 ms apart from 22:13:20.250 UTC.
std::string historyRecording() {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "TOTAL", "Numeric", "0")
        .change(1, 3, "LOCAL", "SAME", "Character", "x")
        .change(1, 4, "LOCAL", "ITEMS", "Array", "{...}")
        .change(1, 5, "LOCAL", "[1]", "Numeric", "0", 4, 1)
        .change(1, 6, "LOCAL", "[2]", "Numeric", "0", 4, 1)
        .change(1, 7, "PUBLIC", "COUNT", "Numeric", "0");
    // The running sum gives TOTAL the values 1, 3 and 6, so each pass is a real change, unlike
    // SAME.
    int total = 0;
    for (int i = 1; i <= 3; ++i) {
        total += i;
        r.moment(2 * i, "MAIN.QX", "MAIN", 11, 1)
            .change(2 * i, 2, "LOCAL", "I", "Numeric", std::to_string(i));
        r.moment(2 * i + 1, "MAIN.QX", "MAIN", 12, 1)
            .change(2 * i + 1, 1, "LOCAL", "TOTAL", "Numeric", std::to_string(total))
            .change(2 * i + 1, 3, "LOCAL", "SAME", "Character", "x");
        // The elements have ids 5 and 6, that is 4 + i under parent 4. A third pass would reach id
        // 7, which belongs to COUNT, so the bound also keeps the ids apart.
        if (i <= 2)
            r.change(2 * i + 1, 4 + i, "LOCAL", "[" + std::to_string(i) + "]", "Numeric",
                     std::to_string(10 * i), 4, 1);
    }
    r.moment(8, "MAIN.QX", "MAIN", 13, 1);
    r.moment(9, "GONE.QX", "LOST", 40, 2).change(9, 7, "PUBLIC", "COUNT", "Numeric", "1");
    r.moment(10, "MAIN.QX", "MAIN", 14, 1);
    r.moment(11, "MAIN.QX", "MAIN", 15, 1);
    // An UPDATE changes just the rows already present, so it has to follow the last moment. Moment
    // 9 gets 1700000002250, which the histories show as 22:13:22.250.
    r.sql("UPDATE STACK_MOMENT SET TIMESTAMP = 1700000000000 + ID * 250;");
    return r.sqlText();
}

// One step of a session:
//   "history"  evaluate history(<text>): its answer and its children;
//   "expand"   the children of the <text>-th child of the last history;
//   "info"     dataBreakpointInfo of the name <text> (an expression);
//   "element"  dataBreakpointInfo of the entry <text> under ITEMS, as the
//              variables view lists it;
//   "watch"    setDataBreakpoints with the data ids of the infos so far
//              and the condition and hit condition in `rule`;
//   a command name: its stop.
struct Step {
    std::string action;
    std::string text = "";
    // Stays an empty object for a plain watch, so its breakpoints carry nothing but their data id.
    json rule = json::object();
};

// Runs one script of steps against a session of its own and returns what was seen as lines of
// text, so that a whole session is compared in one go. Each helper appends to seen in the order
// things happen. The data ids and the last history carry over from step to step, which is why an
// object serves for a single run.
class HistorySession {
  public:
    std::vector<std::string> run(const std::vector<Step>& steps) {
        session.recordSql(historyRecording());
        session.addSource("main.qx");
        session.start(json::object(), {{"timeTravel", true},
                                       {"stopOnEntry", true},
                                       {"replayExecId", RecordingBuilder::kExecutionId}});
        session.configurationDone();
        // Takes the entry stop before any step runs, so each transcript begins with "entry 10" and
        // a later command cannot mistake that stop for its own.
        stop();
        for (const Step& step : steps) {
            if (step.action == "history") {
                history(step.text);
            } else if (step.action == "expand") {
                // The text counts children from 1, so "2" reads index 1. The references come from
                // the last history answered, so an expand belongs after its history and before a
                // command moves the replay.
                list(historyChildren.at(std::stoul(step.text) - 1)["variablesReference"], "  ");
            } else if (step.action == "info") {
                info({{"name", step.text}});
            } else if (step.action == "element") {
                // The reference tells the adapter which container the name belongs to. It is
                // looked up anew for each step because references are tied to the current stop.
                info({{"name", step.text}, {"variablesReference", itemsReference()}});
            } else if (step.action == "watch") {
                watch(step.rule);
            } else {
                // Any other action is sent as a request under its own name. Each one takes exactly
                // one stop off the queue, which keeps commands and stops in step.
                EXPECT_EQ(session.client.request(step.action, {{"threadId", 1}})["success"], true);
                stop();
            }
        }
        session.finish();
        return seen;
    }

  private:
    void stop() {
        const auto stopped = session.nextStop();
        if (!stopped) {
            seen.push_back("no stop");
            return;
        }
        const json& body = (*stopped)["body"];
        // The event names no line, so the line is asked for with a stack trace while the replay
        // stands still.
        std::string text = body["reason"].get<std::string>() + " " +
                           std::to_string(session.topFrames()[0]["line"].get<int>());
        if (body.contains("description")) text += " " + body["description"].get<std::string>();
        for (const json& id : body.value("hitBreakpointIds", json::array()))
            text += " #" + std::to_string(id.get<int>());
        seen.push_back(text);
    }

    void history(const std::string& name) {
        const json answer = session.client.request(
            "evaluate", {{"expression", "history(" + name + ")"}, {"context", "repl"}});
        // A refusal leaves historyChildren as it was, so a later expand would still read the
        // history before it.
        if (answer["success"] != true) {
            seen.push_back("refused: " + answer["message"].get<std::string>());
            return;
        }
        seen.push_back(answer["body"]["result"].get<std::string>());
        historyChildren = list(answer["body"]["variablesReference"], "  ");
    }

    // Writes one line per child and hands the children back, so that the caller can go on to
    // expand them. In a history the child's name holds number, time and place, so name, value and
    // type join up as "  2: 22:13:20.750 MAIN.QX:12 = 1 (N)".
    json list(int reference, const std::string& indent) {
        const json answer =
            session.client.request("variables", {{"variablesReference", reference}});
        const json children = answer["body"]["variables"];
        for (const json& child : children) {
            seen.push_back(indent + child["name"].get<std::string>() + " = " +
                           child["value"].get<std::string>() + " (" +
                           child["type"].get<std::string>() + ")");
        }
        return children;
    }

    int itemsReference() {
        const int frameId = session.topFrames()[0]["id"];
        const json scopes = session.client.request("scopes", {{"frameId", frameId}});
        // Takes the first scope as the one with the locals; if the scopes came in another order,
        // ITEMS would not be found.
        const int locals = scopes["body"]["scopes"][0]["variablesReference"];
        const json listed = session.client.request("variables", {{"variablesReference", locals}});
        for (const json& variable : listed["body"]["variables"]) {
            if (variable["name"] == "ITEMS") return variable["variablesReference"];
        }
        // The failure does not end the test, so 0, which stands for no children in the protocol,
        // is returned to let the script run on.
        ADD_FAILURE() << "ITEMS not listed: " << listed;
        return 0;
    }

    void info(const json& arguments) {
        const json answer = session.client.request("dataBreakpointInfo", arguments);
        const json& body = answer["body"];
        // A null data id is the protocol's way to say that no data breakpoint can be set; the
        // description then holds the reason. Nothing is added to dataIds, so a watch after a lone
        // refusal sends an empty list and writes no "set" line, even when its condition is
        // malformed.
        if (body["dataId"].is_null()) {
            seen.push_back("no data id: " + body["description"].get<std::string>());
            return;
        }
        EXPECT_EQ(body["accessTypes"], json::array({"write"}));
        EXPECT_EQ(body["canPersist"], false);
        dataIds.push_back(body["dataId"]);
        seen.push_back("info: " + body["description"].get<std::string>());
    }

    // Sets one breakpoint for each data id gathered so far, all under the same rule. The request
    // replaces the whole set, so a second watch changes the rule of the earlier breakpoints
    // instead of adding to them; the expected id stays #1.
    void watch(const json& rule) {
        json breakpoints = json::array();
        for (const std::string& dataId : dataIds) {
            // Copied for each breakpoint, because the data id is written into it.
            json breakpoint = rule;
            breakpoint["dataId"] = dataId;
            breakpoints.push_back(breakpoint);
        }
        const json answer =
            session.client.request("setDataBreakpoints", {{"breakpoints", breakpoints}});
        for (const json& b : answer["body"]["breakpoints"]) {
            seen.push_back("set #" + std::to_string(b["id"].get<int>()) + " " +
                           (b["verified"] == true ? "verified"
                                                  : "refused: " + b["message"].get<std::string>()));
        }
    }

    ReplaySession session;
    std::vector<std::string> seen;
    json historyChildren = json::array();
    // Grows with each info that succeeds and is not cleared by a watch.
    std::vector<std::string> dataIds;
};

// Changes count, not writes: SAME is written at moments 1, 3, 5 and 7 with one value and has one
// change. ITEMS has three, its creation and one for each element set in passes 1 and 2. Travelling
// backwards, the text still reads old to new in timeline order, and the first reverse stop is 3 →
// 6 again, since the end of the recording lies after it. NIL → 0 is met only backwards, because
// the forward run starts at the moment that makes it.
TEST(ValueHistory, SessionsSeeHistoriesAndStopAtChanges) {
    const struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::string> seen;
    } cases[] = {
        {"the history of a scalar changed in a loop, in timeline order",
         {{"continue"}, {"history", "total"}},
         {"entry 10", "step 15 End of the recording", "4 changes",
          "  1: 22:13:20.250 MAIN.QX:10 = 0 (N)", "  2: 22:13:20.750 MAIN.QX:12 = 1 (N)",
          "  3: 22:13:21.250 MAIN.QX:12 = 3 (N)", "  4: 22:13:21.750 MAIN.QX:12 = 6 (N)"}},
        {"the history of an array: each change of an element, expandable as it stood then",
         {{"continue"}, {"history", "ITEMS"}, {"expand", "2"}, {"expand", "3"}},
         {"entry 10", "step 15 End of the recording", "3 changes",
          "  1: 22:13:20.250 MAIN.QX:10 = array (A)", "  2: 22:13:20.750 MAIN.QX:12 = array (A)",
          "  3: 22:13:21.250 MAIN.QX:12 = array (A)", "  [1] = 10 (N)", "  [2] = 0 (N)",
          "  [1] = 10 (N)", "  [2] = 20 (N)"}},
        {"a variable written again with the same value changed once; a name not recorded",
         {{"history", "SAME"}, {"history", "NOPE"}},
         {"entry 10", "1 change", "  1: 22:13:20.250 MAIN.QX:10 = x (C)",
          "refused: evaluate: NOPE is not a recorded variable"}},
        {"a data breakpoint stops at each change forwards, then backwards",
         {{"info", "TOTAL"},
          {"watch"},
          {"continue"},
          {"continue"},
          {"continue"},
          {"continue"},
          {"reverseContinue"},
          {"reverseContinue"},
          {"reverseContinue"},
          {"reverseContinue"},
          {"reverseContinue"}},
         {"entry 10", "info: TOTAL changes", "set #1 verified",
          "data breakpoint 12 TOTAL: 0 \u2192 1 #1", "data breakpoint 12 TOTAL: 1 \u2192 3 #1",
          "data breakpoint 12 TOTAL: 3 \u2192 6 #1", "step 15 End of the recording",
          "data breakpoint 12 TOTAL: 3 \u2192 6 #1", "data breakpoint 12 TOTAL: 1 \u2192 3 #1",
          "data breakpoint 12 TOTAL: 0 \u2192 1 #1", "data breakpoint 10 TOTAL: NIL \u2192 0 #1",
          "step 10 Start of the recording"}},
        {"an array stops where an element changes, named by its path; an element alone",
         {{"info", "ITEMS"}, {"watch"}, {"continue"}, {"continue"}, {"continue"}},
         {"entry 10", "info: ITEMS changes", "set #1 verified",
          "data breakpoint 12 ITEMS[1]: 0 \u2192 10 #1",
          "data breakpoint 12 ITEMS[2]: 0 \u2192 20 #1", "step 15 End of the recording"}},
        {"a data breakpoint on one element from the variables view",
         {{"element", "[2]"}, {"watch"}, {"continue"}, {"continue"}},
         {"entry 10", "info: ITEMS[2] changes", "set #1 verified",
          "data breakpoint 12 ITEMS[2]: 0 \u2192 20 #1", "step 15 End of the recording"}},
        {"conditions and hit conditions as for line breakpoints",
         {{"info", "TOTAL"},
          {"watch", "", {{"condition", "I >= 2"}}},
          {"continue"},
          {"continue"},
          {"continue"},
          {"watch", "", {{"hitCondition", "2"}}},
          {"reverseContinue"},
          {"reverseContinue"}},
         {"entry 10", "info: TOTAL changes", "set #1 verified",
          "data breakpoint 12 TOTAL: 1 \u2192 3 #1", "data breakpoint 12 TOTAL: 3 \u2192 6 #1",
          "step 15 End of the recording", "set #1 verified",
          "data breakpoint 12 TOTAL: 0 \u2192 1 #1", "step 10 Start of the recording"}},
        {"the steps pass a data breakpoint as they pass a line breakpoint",
         {{"info", "TOTAL"}, {"watch"}, {"next"}, {"next"}, {"stepBack"}},
         {"entry 10", "info: TOTAL changes", "set #1 verified", "step 11", "step 12", "step 11"}},
        {"a change where the workspace lacks the source stops at the next moment it shows",
         {{"info", "COUNT"}, {"watch"}, {"continue"}, {"continue"}, {"history", "COUNT"}},
         {"entry 10", "info: COUNT changes", "set #1 verified",
          "data breakpoint 14 COUNT: 0 \u2192 1 #1", "step 15 End of the recording", "2 changes",
          "  1: 22:13:20.250 MAIN.QX:10 = 0 (N)", "  2: 22:13:22.250 GONE.QX:40 = 1 (N)"}},
        {"what is not a recorded variable is refused",
         {{"info", "NOPE"}, {"watch", "", {{"condition", "(I"}}}},
         {"entry 10", "no data id: NOPE is not a recorded variable"}},
    };
    // A new session for each case keeps data ids and breakpoint numbers from carrying over, so
    // each script can expect #1.
    for (const Case& c : cases) EXPECT_EQ(HistorySession().run(c.steps), c.seen) << c.label;
}

// Covers an id that names no recorded variable, a text that is no id, and a real variable whose
// condition does not parse. "(I" has two characters, so the missing parenthesis is reported at
// column 3.
TEST(ValueHistory, DataBreakpointsThatCannotStopAreRefused) {
    ReplaySession session;
    session.recordSql(historyRecording());
    session.addSource("main.qx");
    session.start(json::object(), {{"timeTravel", true},
                                   {"stopOnEntry", true},
                                   {"replayExecId", RecordingBuilder::kExecutionId}});
    session.configurationDone();
    // Takes the entry stop off the queue; otherwise the check after continue would read it in
    // place of the final stop.
    ASSERT_TRUE(session.nextStop().has_value());
    const json answer = session.client.request("setDataBreakpoints",
                                               {{"breakpoints",
                                                 {{{"dataId", "99:GHOST"}},
                                                  {{"dataId", "nonsense"}},
                                                  {{"dataId", "1:TOTAL"}, {"condition", "(I"}}}}});
    std::vector<std::string> seen;
    for (const json& b : answer["body"]["breakpoints"])
        seen.push_back(b["verified"] == true ? "verified" : b["message"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"No recorded variable has this data id",
                                              "No recorded variable has this data id",
                                              "Condition: ')' expected at column 3"}));
    // None of them stops the replay.
    session.command("continue");
    const auto stop = session.nextStop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ((*stop)["body"]["description"], "End of the recording");
    session.finish();
}

// Clients that sort children by name still show a long history in timeline
// order: each number is zero-padded to the width of the count.
TEST(ValueHistory, ChildNamesSortInTimelineOrderAsTexts) {
    RecordingBuilder r;
    // Each moment gives the same variable a new value, so all twelve count as changes, the fewest
    // tens that need a second digit beyond 10 itself.
    for (int i = 1; i <= 12; ++i) {
        r.moment(i, "MAIN.QX", "MAIN", 10 + i % 2, 1)
            .change(i, 1, "LOCAL", "NCOUNT", "Numeric", std::to_string(i));
    }
    ReplaySession session;
    session.recordSql(r.sqlText());
    session.addSource("main.qx");
    session.start(json::object(),
                  {{"timeTravel", true}, {"replayExecId", RecordingBuilder::kExecutionId}});
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    // The name is recorded as NCOUNT; asking for nCount also checks that case does not matter.
    const json answer = session.client.request(
        "evaluate", {{"expression", "history(nCount)"}, {"context", "repl"}});
    ASSERT_EQ(answer["body"]["result"], "12 changes") << answer;
    const json listed = session.client.request(
        "variables", {{"variablesReference", answer["body"]["variablesReference"]}});
    std::vector<std::string> names, values;
    for (const json& child : listed["body"]["variables"]) {
        names.push_back(child["name"]);
        values.push_back(child["value"]);
    }
    // Fatal, because the checks below index up to names[11].
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0].substr(0, 4), "01: ") << names[0];
    EXPECT_EQ(names[9].substr(0, 4), "10: ") << names[9];
    EXPECT_EQ(names[11].substr(0, 4), "12: ") << names[11];
    // Without the padding "10: " would sort before "2: " and the order would break.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "as texts, in timeline order";
    EXPECT_EQ(values.front(), "1");
    EXPECT_EQ(values.back(), "12");
    session.finish();
}

}  // namespace
