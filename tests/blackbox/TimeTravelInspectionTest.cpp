// The time-travel mode's inspection over the protocol: a long array read in
// pages, the recording's sources, the progress of its load, completions in
// the debug console, and requests of these kinds that are refused. Each row
// of the table is one whole session, its messages checked against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
using testsupport::RecordingBuilder;

// The checks below use pages of 100 and fixed positions such as 990 and 1000, so another value
// here means changing them too.
constexpr int kElements = 1000;

// MAIN (MAIN.QX) holds TOTAL, the static TAX, the object CUST and the array
// ARR of 1000 elements ([i] is i * 3); it calls LOST in GONE.QX, a source
// the workspace lacks.
std::string inspectionRecording() {
    RecordingBuilder r;
    // The 3 after the values of NAME and NUMBER is the number of CUST, which makes them its
    // members rather than locals of MAIN.
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "TOTAL", "Numeric", "12")
        .change(1, 2, "STATIC", "TAX", "Numeric", "3")
        .change(1, 3, "LOCAL", "CUST", "Object", "Object")
        .change(1, 4, "LOCAL", "NAME", "Character", "Acme", 3, 1)
        .change(1, 5, "LOCAL", "NUMBER", "Numeric", "77", 3, 1)
        .change(1, 6, "LOCAL", "ARR", "Array", "{...}");
    // Counts i from 1 to 1000. A WITH clause lasts for one statement only, so it is put in front
    // of each INSERT.
    const std::string elements =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kElements) + ") ";
    // Three rows make one element: its name, its value and the row that joins them, ending in 6,
    // the number of ARR. Element 7 is variable 1007 "[7]" with value 10007 "21". The offsets 1000
    // and 10000 keep clear of the small variable numbers used above.
    r.sql(elements + "INSERT INTO VARIABLE SELECT 1000 + i, 'LOCAL', '[' || i || ']', 1 FROM n;")
        .sql(elements +
             "INSERT INTO VARIABLE_VALUE SELECT 10000 + i, 'Numeric', CAST(i * 3 AS TEXT) FROM n;")
        .sql(elements +
             "INSERT INTO VARIABLEMOMENTENTITY SELECT 10000 + i, 1000 + i, 10000 + i, 1, 1, 6 FROM "
             "n;");
    // The variables all belong to moment 1, so the stop on entry can inspect them. The later
    // moments matter for the list of sources: MAIN.QX runs again after GONE.QX and must still be
    // listed once.
    r.moment(2, "MAIN.QX", "MAIN", 11, 1);
    r.moment(3, "GONE.QX", "LOST", 20, 2);
    r.moment(4, "MAIN.QX", "MAIN", 12, 1);
    return r.sqlText();
}

const char* const kProgressEvents[] = {"progressStart", "progressUpdate", "progressEnd"};

// Answers have no "event" member; the empty default makes them compare unequal to the three names.
bool isProgress(const json& message) {
    for (const char* name : kProgressEvents)
        if (message.value("event", "") == name) return true;
    return false;
}

// One session and the requests the checks share. start has to run first, since the other members
// ask about the frame where it stopped. completions leaves the replaced range in lastStart and
// lastLength for the check to read.
class Inspection {
  public:
    // initialize (saying whether the client shows progress), launch, and the
    // first stop: the entry with travel, the end of the replay without.
    void start(bool travel, bool showsProgress) {
        session.recordSql(inspectionRecording());
        mainSource = session.addSource("main.qx");
        json initialize = {{"adapterID", "quenx"}};
        // A client without progress leaves the member out instead of sending false.
        if (showsProgress) initialize["supportsProgressReporting"] = true;
        EXPECT_EQ(session.client.request("initialize", initialize)["success"], true);
        // Launch takes this object as a text inside its own JSON, hence the dump below.
        const json environment = {{"selectedEnvironment", "e"},
                                  {"environments", {{{"environment", "e"}}}},
                                  {"debug_showStatics", true}};
        const json launched =
            session.client.request("launch", {{"ReplayTmpDir", session.workDir},
                                              {"replayExecId", RecordingBuilder::kExecutionId},
                                              {"enviromentInfo", environment.dump()},
                                              {"stopOnEntry", true},
                                              {"workspace", session.workspace},
                                              {"timeTravel", travel}});
        EXPECT_EQ(launched["success"], true) << launched;
        // In the protocol configuration begins with this event, so it is awaited before
        // configurationDone.
        EXPECT_TRUE(session.client.waitForEvent("initialized").has_value());
        session.configurationDone();
        // Both modes launch with stopOnEntry, but without travel the expected outcome is the end
        // of the replay; requests can still be sent after it.
        if (travel) {
            EXPECT_EQ(session.nextStop().value()["body"]["reason"], "entry");
        } else {
            EXPECT_EQ(session.nextPlace(), "terminated");
        }
    }

    int topFrameId() { return session.topFrames()[0]["id"]; }

    // The locals of the innermost frame by name.
    json locals() {
        // The first scope is taken as the locals. The keys are the names as listed to the editor,
        // so the object is found under "CUST(O)" and not under "CUST".
        const json scopes = session.client.request("scopes", {{"frameId", topFrameId()}});
        const json listed = variables(scopes["body"]["scopes"][0]["variablesReference"]);
        json byName = json::object();
        for (const json& variable : listed["body"]["variables"])
            byName[variable["name"].get<std::string>()] = variable;
        return byName;
    }

    json variables(int reference, const json& page = json::object()) {
        json arguments = {{"variablesReference", reference}};
        // An empty page adds nothing, which asks for the whole list.
        arguments.update(page);
        return session.client.request("variables", arguments);
    }

    // "name=value" of each variable of a successful answer.
    static std::vector<std::string> texts(const json& answer) {
        EXPECT_EQ(answer["success"], true) << answer;
        std::vector<std::string> result;
        for (const json& v : answer["body"]["variables"])
            result.push_back(v["name"].get<std::string>() + "=" + v["value"].get<std::string>());
        return result;
    }

    std::vector<std::string> completions(const std::string& text, const json& where) {
        // The column is the caret just behind the text, counted from 1: "t" is asked at column 2.
        json arguments = {{"text", text}, {"column", static_cast<int>(text.size()) + 1}};
        arguments.update(where);
        const json answer = session.client.request("completions", arguments);
        EXPECT_EQ(answer["success"], true) << answer;
        std::vector<std::string> labels;
        for (const json& item : answer["body"]["targets"]) {
            labels.push_back(item["label"]);
            // Each target overwrites the range, so the last one counts. An empty answer leaves the
            // values of the call before.
            lastStart = item["start"];
            lastLength = item["length"];
        }
        return labels;
    }

    void expectRefused(const std::string& command, const json& arguments,
                       const std::string& message) {
        const json answer = session.client.request(command, arguments);
        EXPECT_EQ(answer["success"], false) << answer;
        EXPECT_EQ(answer["message"], message);
    }

    ReplaySession session;
    std::string mainSource;
    int lastStart = -1;
    int lastLength = -1;
};

void readsTheArrayInPages(Inspection& s) {
    const json locals = s.locals();
    EXPECT_EQ(locals["ARR"]["value"], "array");
    EXPECT_EQ(locals["ARR"]["indexedVariables"], kElements);
    EXPECT_EQ(locals["CUST(O)"]["namedVariables"], 2);
    EXPECT_FALSE(locals["TOTAL"].contains("indexedVariables"));
    const int array = locals["ARR"]["variablesReference"];
    const auto whole = Inspection::texts(s.variables(array));
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(kElements));
    // Names count from 1 while start counts from 0, so position 0 is [1] and position 500 is
    // [501].
    EXPECT_EQ(whole[0], "[1]=3");
    std::vector<std::string> joined;
    // Ten pages put together must equal the unpaged list, so an element left out or repeated at a
    // page border shows.
    for (int start = 0; start < kElements; start += 100) {
        const auto page = Inspection::texts(
            s.variables(array, {{"filter", "indexed"}, {"start", start}, {"count", 100}}));
        EXPECT_EQ(page.size(), 100u) << start;
        joined.insert(joined.end(), page.begin(), page.end());
    }
    EXPECT_EQ(joined, whole);
    // Without a count the page runs to the end: [991] to [1000].
    EXPECT_EQ(Inspection::texts(s.variables(array, {{"filter", "indexed"}, {"start", 990}})),
              std::vector<std::string>(whole.end() - 10, whole.end()));
    // A start just past the last element is a successful empty page, not a refusal; texts checks
    // the success.
    EXPECT_TRUE(Inspection::texts(
                    s.variables(array, {{"filter", "indexed"}, {"start", 1000}, {"count", 5}}))
                    .empty());
    EXPECT_TRUE(Inspection::texts(s.variables(array, {{"filter", "named"}})).empty());
    // An untrusted count is bounded by the array.
    EXPECT_EQ(Inspection::texts(s.variables(array, {{"filter", "indexed"}, {"count", 2147483647}})),
              whole);

    // The name is written in lower case on purpose of the check: expressions find ARR whatever the
    // case. The reference in this answer pages like the one from the locals.
    const json evaluated = s.session.client.request(
        "evaluate", {{"expression", "arr"}, {"frameId", s.topFrameId()}, {"context", "repl"}});
    EXPECT_EQ(evaluated["body"]["indexedVariables"], kElements);
    EXPECT_EQ(Inspection::texts(s.variables(evaluated["body"]["variablesReference"],
                                            {{"filter", "indexed"}, {"start", 500}, {"count", 3}})),
              std::vector<std::string>(whole.begin() + 500, whole.begin() + 503));
}

void listsTheRecordedSources(Inspection& s) {
    const json answer = s.session.client.request("loadedSources");
    ASSERT_EQ(answer["success"], true) << answer;
    // The comparison includes the order and the exact members: the unresolved source has neither a
    // path nor a sourceReference.
    const json expected = {
        {{"name", "main.qx"},
         {"path", s.mainSource},
         {"sourceReference", 0},
         {"sources", json::array()},
         {"checksums", json::array()}},
        {{"name", "GONE.QX"},
         {"presentationHint", "deemphasize"},
         {"origin", "not in the workspace"},
         {"sources", json::array()},
         {"checksums", json::array()}},
    };
    EXPECT_EQ(answer["body"]["sources"], expected);
}

// One start, updates of the same load that never go back, one end, before
// the replay first stops.
void showsTheLoad(Inspection& s) {
    std::vector<json> progress;
    // An index of 0 means that no stop has been seen yet.
    std::size_t firstStop = 0;
    const auto& transcript = s.session.client.transcript();
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        if (isProgress(transcript[i])) progress.push_back(transcript[i]);
        // Set before the check of progressEnd, so that an end arriving after the first stop is
        // noticed.
        if (firstStop == 0 && transcript[i].value("event", "") == "stopped") firstStop = i;
        if (transcript[i].value("event", "") == "progressEnd") {
            EXPECT_EQ(firstStop, 0u) << "ended after a stop";
        }
    }
    // The start and the end are required; updates in between are optional, as a short load may
    // send none.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front()["event"], "progressStart");
    EXPECT_EQ(progress.front()["body"]["title"], "Loading recording");
    EXPECT_EQ(progress.front()["body"]["cancellable"], false);
    EXPECT_EQ(progress.back()["event"], "progressEnd");
    int percentage = 0;
    for (const json& event : progress) {
        EXPECT_EQ(event["body"]["progressId"], progress.front()["body"]["progressId"]);
        if (event["event"] != "progressUpdate") continue;
        // Equal percentages in a row pass; only a step back fails.
        EXPECT_GE(event["body"]["percentage"].get<int>(), percentage);
        percentage = event["body"]["percentage"];
        EXPECT_LE(percentage, 100);
    }
    // Together with the checks of the first and last event, exactly two events that are not
    // updates rule out a second start or end in between.
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                            [](const json& e) { return e["event"] != "progressUpdate"; }),
              2);
}

void showsNoLoad(Inspection& s) {
    // The transcript reaches back over the launch, so this covers the load as well as the time
    // since the stop.
    for (const json& message : s.session.client.transcript())
        EXPECT_FALSE(isProgress(message)) << message;
}

void completesNamesAndMembers(Inspection& s) {
    const json top = {{"frameId", s.topFrameId()}};
    // The prefix matches in either case, and the local TOTAL comes before the static TAX, so the
    // order is not alphabetical.
    EXPECT_EQ(s.completions("t", top), (std::vector<std::string>{"TOTAL", "TAX"}));
    EXPECT_EQ(s.lastStart, 1);
    EXPECT_EQ(s.lastLength, 1);
    // Only the part behind the colon is replaced: in "x + cust:n" the n is character 10, which
    // gives start 10 and length 1.
    EXPECT_EQ(s.completions("x + cust:n", top), (std::vector<std::string>{"NAME", "NUMBER"}));
    EXPECT_EQ(s.lastStart, 10);
    EXPECT_EQ(s.lastLength, 1);
    // Asked without a frame, the prefix still finds a function, and its label includes the opening
    // parenthesis.
    EXPECT_EQ(s.completions("HIS", json::object()), (std::vector<std::string>{"history("}));
    EXPECT_EQ(s.lastStart, 1);
    EXPECT_EQ(s.lastLength, 3);
    EXPECT_TRUE(s.completions("arr:", top).empty()) << "an array has no members";
}

void refusesBadInput(Inspection& s) {
    // A valid reference, so that in the first three requests the start, count or filter is the one
    // thing wrong.
    const int array = s.locals()["ARR"]["variablesReference"];
    s.expectRefused("variables",
                    {{"variablesReference", array}, {"filter", "indexed"}, {"start", -1}},
                    "variables: arguments.start must not be negative");
    s.expectRefused("variables",
                    {{"variablesReference", array}, {"filter", "indexed"}, {"count", -100}},
                    "variables: arguments.count must not be negative");
    s.expectRefused("variables", {{"variablesReference", array}, {"filter", "elements"}},
                    "variables: arguments.filter must be \"indexed\" or \"named\"");
    s.expectRefused("variables", {{"variablesReference", 987654}},
                    "variables: no variables are listed under the reference 987654");
    s.expectRefused("variables", {{"variablesReference", -1}},
                    "variables: no variables are listed under the reference -1");
    s.expectRefused("completions", {{"text", "t"}, {"column", 2}, {"frameId", 987654}},
                    "completions: no stack frame has the id 987654");
    // The text has one character, so column 2 is the caret at its end and 99 lies beyond it.
    s.expectRefused("completions", {{"text", "t"}, {"column", 99}},
                    "completions: arguments.column is past the end of its line");
    s.expectRefused("completions", {{"column", 1}}, "completions: arguments.text is missing");
    EXPECT_EQ(s.session.client.request("threads")["success"], true) << "still in service";
}

// Without time travel none of it is offered, as before.
void defaultModeUnchanged(Inspection& s) {
    s.expectRefused("loadedSources", json::object(), "loadedSources: not supported");
    // The same text and column are accepted with time travel, so the refusal comes from the mode
    // alone.
    s.expectRefused("completions", {{"text", "t"}, {"column", 2}}, "completions: not supported");
    for (const json& message : s.session.client.transcript())
        EXPECT_NE(message.value("event", ""), "capabilities") << message;
    // This case runs with a client that does show progress, so the silence is due to the mode.
    showsNoLoad(s);
}

TEST(TimeTravelInspection, Sessions) {
    const struct Case {
        const char* label;
        bool travel;
        bool showsProgress;
        std::function<void(Inspection&)> check;
    } cases[] = {
        {"an array of 1000 elements read in pages", true, false, readsTheArrayInPages},
        {"the recorded sources, one not in the workspace", true, false, listsTheRecordedSources},
        {"progress of the load when the client shows it", true, true, showsTheLoad},
        {"no progress when the client does not", true, false, showsNoLoad},
        {"completions of a prefix and of members", true, false, completesNamesAndMembers},
        {"bad input refused", true, false, refusesBadInput},
        {"the default mode, asked for progress, as before", false, true, defaultModeUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Inspection session;
        session.start(c.travel, c.showsProgress);
        // A failed ASSERT in a check returns from that check only, so finish below still ends the
        // session and the next case runs.
        c.check(session);
        session.session.finish();
    }
}

}  // namespace
