// What the editor sees at a stop: scopes of any frame, variables expanded
// level by level, evaluation for hovers and watches, and the answers to
// references that name nothing. Driven through the adapter's streams on a
// recording built here whose outermost stack level is 1.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

// MAIN.QX:MAIN (level 1) calls SUB.QX:SUB and SUB.QX:NOLOCALS (level 2).
// Steps: 1 MAIN 1, 2 MAIN 2, 3 MAIN 3, 4 SUB 10, 5 SUB 11, 6 MAIN 4,
//        7 NOLOCALS 20, 8 MAIN 5. Changes show at their step.
const char* const kMoments = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', ''), (2, 'SUB.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'SUB'), (3, 2, 'NOLOCALS');
INSERT INTO STACK_MOMENT VALUES
  (1, 1, 1, 1, 1, 1), (2, 1, 2, 1, 2, 2), (3, 1, 3, 1, 3, 3), (4, 2, 10, 2, 4, 4),
  (5, 2, 11, 2, 5, 5), (6, 1, 4, 1, 6, 6), (7, 3, 20, 2, 7, 7), (8, 1, 5, 1, 8, 8);
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
CREATE TEMP TABLE CHANGE (VARIABLEID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER,
                          STEP INTEGER, PARENTID INTEGER, TYPE TEXT, VALUE TEXT);
INSERT INTO CHANGE VALUES
  ( 1, 'LOCAL',   'N',          0, 2,  0, 'Numeric',   '5'),
  ( 2, 'LOCAL',   'A',          0, 2,  0, 'Array',     ''),
  ( 3, 'LOCAL',   '[1]',        1, 2,  2, 'Numeric',   '10'),
  ( 4, 'LOCAL',   '[2]',        1, 2,  2, 'Character', 'two'),
  ( 5, 'LOCAL',   'O',          0, 2,  0, 'Object',    ''),
  ( 6, 'LOCAL',   'CNAME',      1, 2,  5, 'Character', 'Ana'),
  ( 7, 'LOCAL',   'OADDR',      1, 2,  5, 'Object',    ''),
  ( 8, 'LOCAL',   'ALINES',     2, 2,  7, 'Array',     ''),
  ( 9, 'LOCAL',   '[1]',        3, 2,  8, 'Object',    ''),
  (10, 'LOCAL',   'CCITY',      4, 2,  9, 'Character', 'Lisbon'),
  (11, 'LOCAL',   'T',          0, 2,  0, 'Array',     ''),
  (12, 'LOCAL',   '[1]',        1, 2, 11, 'Numeric',   '1'),
  (13, 'LOCAL',   '[2]',        1, 2, 11, 'Numeric',   '2'),
  (14, 'LOCAL',   '[3]',        1, 2, 11, 'Numeric',   '3'),
  (15, 'LOCAL',   'E',          0, 2,  0, 'Array',     ''),
  (16, 'STATIC',  'NMAINCOUNT', 0, 2,  0, 'Numeric',   '7'),
  (17, 'PRIVATE', 'CMODE',      0, 2,  0, 'Character', 'test'),
  (18, 'PUBLIC',  'CCOMPANY',   0, 2,  0, 'Character', 'Acme'),
  (19, 'LOCAL',   'X',          0, 4,  0, 'Numeric',   '1'),
  (20, 'LOCAL',   'SELF:CNAME', 0, 4,  0, 'Character', 'self name'),
  (21, 'STATIC',  'NSUBCOUNT',  0, 4,  0, 'Numeric',   '3');
INSERT INTO VARIABLE SELECT VARIABLEID, MODIFIER, NAME, TREELEVEL FROM CHANGE;
INSERT INTO VARIABLE_VALUE SELECT VARIABLEID, TYPE, VALUE FROM CHANGE;
INSERT INTO VARIABLEMOMENTENTITY SELECT VARIABLEID, VARIABLEID, VARIABLEID, STEP, STEP, PARENTID
  FROM CHANGE;
)sql";

// All off by default, so a test that passes {} sees locals and no other scope.
struct Flags {
    bool statics = false;
    bool privates = false;
    bool publics = false;
};

// The launch argument takes this as a JSON text, not as an object, hence the dump. The selected
// name must match an entry of the list, here "e" in both places. Mind the keys: statics and
// privates end in s, public does not.
std::string environmentText(const Flags& flags) {
    json environment = {{"selectedEnvironment", "e"},
                        {"environments", json::array({{{"environment", "e"}}})},
                        {"debug_showStatics", flags.statics},
                        {"debug_showPrivates", flags.privates},
                        {"debug_showPublic", flags.publics}};
    return environment.dump();
}

// Each test gets its own recording, workspace and client. A test starts its session itself,
// through launch or startAndStop, because the scope flags and breakpoints differ from test to
// test.
class Inspection : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testsupport::testTmpDir();
        // The launch request names the folder and not this file, so the recording has to lie
        // directly in root as tmp.rpl.
        testsupport::buildDatabase(root + "/tmp.rpl", testsupport::recordingSchemaSql() + kMoments);
        workspace = root + "/workspace";
        std::filesystem::create_directories(workspace);
        // Lower case here, MAIN.QX in the recording: the tests rely on the two being matched
        // regardless of case. One line of text is enough, since breakpoints on lines such as 3 or
        // 20 stop by what was recorded, not by what the file holds.
        testsupport::writeFile(workspace + "/main.qx", "main\n");
        testsupport::writeFile(workspace + "/sub.qx", "sub\n");
    }

    // Closing comes first, so that the transcript is complete when it is held against the schema.
    // Both checks apply to each test, including those that provoke refusals.
    void TearDown() override {
        EXPECT_EQ(client.closeAndWait(), 0);
        testsupport::expectMessagesFitTheSchema(client.transcript());
    }

    // Sends initialize and launch but not configurationDone, so the caller can still set
    // breakpoints before the replay runs. A failed ASSERT leaves this helper, not the test that
    // called it.
    void launch(const Flags& flags) {
        ASSERT_EQ(client.request("initialize", {{"adapterID", "quenx"}})["success"], true);
        const json launched = client.request("launch", {{"ReplayTmpDir", root + "/"},
                                                        {"replayExecId", "1"},
                                                        {"enviromentInfo", environmentText(flags)},
                                                        {"workspace", workspace}});
        ASSERT_EQ(launched["success"], true) << launched.dump();
    }

    void setBreakpoints(const std::string& file, const std::vector<int>& lines) {
        json breakpoints = json::array();
        for (int line : lines) breakpoints.push_back({{"line", line}});
        const json answer = client.request(
            "setBreakpoints", {{"source", {{"name", file}, {"path", workspace + "/" + file}}},
                               {"breakpoints", breakpoints},
                               {"lines", lines}});
        ASSERT_EQ(answer["success"], true) << answer.dump();
    }

    // Launches, runs to the first breakpoint and returns the stop's frames.
    json startAndStop(const Flags& flags, const std::vector<int>& mainLines,
                      const std::vector<int>& subLines = {}) {
        launch(flags);
        setBreakpoints("main.qx", mainLines);
        // No request is sent for sub.qx without lines, while main.qx gets one even for an empty
        // list.
        if (!subLines.empty()) setBreakpoints("sub.qx", subLines);
        // This sets the replay running, so it has to follow the breakpoints; sent earlier, the run
        // could pass their lines before they are known.
        EXPECT_EQ(client.request("configurationDone")["success"], true);
        return waitForStop();
    }

    json waitForStop() {
        // Takes the stack in two requests, the top frame alone and then everything from index 1,
        // and joins them. Frame 0 is the current one and its callers follow, so a stop in SUB
        // gives SUB, then MAIN.
        EXPECT_TRUE(client.waitForEvent("stopped", 10s).has_value()) << "no stop";
        const json top =
            client.request("stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}});
        const json rest = client.request("stackTrace", {{"threadId", 1}, {"startFrame", 1}});
        // A copy, because the remaining frames are appended to it.
        json frames = top["body"]["stackFrames"];
        for (const auto& frame : rest["body"]["stackFrames"]) frames.push_back(frame);
        return frames;
    }

    // Resumes and returns at once; the next stop has to be taken with waitForStop before any frame
    // is asked for.
    void continueTo() { EXPECT_EQ(client.request("continue", {{"threadId", 1}})["success"], true); }

    // name -> reference of each scope, in order.
    std::vector<std::pair<std::string, int>> scopes(int frameId) {
        // Returns pairs in the adapter's order and not a map, because tests check that order and
        // compare two whole answers.
        const json answer = client.request("scopes", {{"frameId", frameId}});
        EXPECT_EQ(answer["success"], true) << answer.dump();
        std::vector<std::pair<std::string, int>> listed;
        for (const auto& scope : answer["body"]["scopes"])
            listed.emplace_back(scope["name"], scope["variablesReference"]);
        return listed;
    }

    // Asks for the scopes again on each call. A missing scope fails the test without ending it and
    // gives 0, a reference under which nothing is listed.
    int scopeReference(int frameId, const std::string& name) {
        for (const auto& [scope, reference] : scopes(frameId))
            if (scope == name) return reference;
        ADD_FAILURE() << "no scope " << name;
        return 0;
    }

    json variables(int reference) {
        const json answer = client.request("variables", {{"variablesReference", reference}});
        EXPECT_EQ(answer["success"], true) << answer.dump();
        return answer["body"]["variables"];
    }

    // The variable named name in the listing under reference.
    json variable(int reference, const std::string& name) {
        // Lists the variables anew, so a reference taken from the result belongs to this listing
        // and differs from one found in an earlier listing.
        for (const auto& v : variables(reference))
            if (v["name"] == name) return v;
        ADD_FAILURE() << "no variable " << name << " under " << reference;
        return json::object();
    }

    // Returns the whole response unchecked, because one test expects a refusal and others read the
    // sequence numbers.
    json evaluate(const std::string& expression, int frameId, const std::string& context) {
        return client.request(
            "evaluate", {{"expression", expression}, {"frameId", frameId}, {"context", context}});
    }

    std::string root;
    std::string workspace;
    // Created with the fixture, before SetUp writes the recording. That works because the adapter
    // learns the folder only from the launch request.
    DapClient client;
};

// One row as the editor shows it. Plain values have the type N or C; arrays and objects have an
// empty type and the word "array" or "object" as their value.
struct Listed {
    std::string name;
    std::string value;
    std::string type;
    bool expandable;
};

void expectVariables(const json& variables, const std::vector<Listed>& expected) {
    // Has to stop here on a mismatch, since the loop indexes the answer by the expected size.
    // Order counts as well: row i is compared with row i.
    ASSERT_EQ(variables.size(), expected.size()) << variables.dump();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(variables[i]["name"], expected[i].name);
        EXPECT_EQ(variables[i]["value"], expected[i].value);
        EXPECT_EQ(variables[i]["type"], expected[i].type);
        // Arrays and objects carry a reference of 1000 or more, even the empty array E. Plain
        // values carry 0, the protocol's sign for nothing to expand.
        if (expected[i].expandable)
            EXPECT_GE(variables[i]["variablesReference"].get<int>(), 1000);
        else
            EXPECT_EQ(variables[i]["variablesReference"], 0);
    }
}

// MAIN's locals as set at step 2, in recorded order. Only tree level 0 appears: elements and
// members, such as A's [1] or O's CNAME, show when their parent is expanded. An object's name gets
// the suffix (O).
const std::vector<Listed> kMainLocals = {
    {"N", "5", "N", false},   {"A", "array", "", true}, {"O(O)", "object", "", true},
    {"T", "array", "", true}, {"E", "array", "", true},
};

TEST_F(Inspection, CurrentFrameScopesAreThosePreparedAtTheStop) {
    const json frames = startAndStop({true, true, true}, {3});
    ASSERT_FALSE(frames.empty());
    // MAIN is the outermost level, so a stop in it has a single frame.
    ASSERT_EQ(frames.size(), 1u);
    const int frameId = frames[0]["id"];
    // Asked twice on purpose: the current frame's scopes keep their references for the whole stop,
    // unlike a caller's scopes and unlike nested arrays and objects.
    const auto first = scopes(frameId);
    const auto second = scopes(frameId);
    EXPECT_EQ(first, second);
    std::vector<std::string> names;
    for (const auto& scope : first) names.push_back(scope.first);
    // The order matters as much as the names, since the checks below pick the scopes by index.
    EXPECT_EQ(names, (std::vector<std::string>{"Local", "Static", "Private", "Public"}));

    expectVariables(variables(first[0].second), kMainLocals);
    expectVariables(variables(first[1].second), {{"NMAINCOUNT", "7", "N", false}});
    expectVariables(variables(first[2].second), {{"CMODE", "test", "C", false}});
    expectVariables(variables(first[3].second), {{"CCOMPANY", "Acme", "C", false}});
}

TEST_F(Inspection, ArraysAndObjectsExpandToTheDeepestLevel) {
    const json frames = startAndStop({}, {3});
    ASSERT_FALSE(frames.empty());
    const int local = scopeReference(frames[0]["id"], "Local");

    const json array = variable(local, "A");
    expectVariables(variables(array["variablesReference"]),
                    {{"[1]", "10", "N", false}, {"[2]", "two", "C", false}});
    // An empty array can still be expanded; the answer is a success with no rows, not a refusal.
    EXPECT_TRUE(variables(variable(local, "E")["variablesReference"]).empty());

    // O:OADDR:ALINES[1]:CCITY, four levels below the scope.
    int reference = variable(local, "O(O)")["variablesReference"];
    // Each entry is the full listing expected one level further down, and its last row is the one
    // expanded next: OADDR, then ALINES, then its element [1], which holds CCITY.
    const std::vector<std::vector<Listed>> levels = {
        {{"CNAME", "Ana", "C", false}, {"OADDR(O)", "object", "", true}},
        {{"ALINES", "array", "", true}},
        {{"[1](O)", "object", "", true}},
        {{"CCITY", "Lisbon", "C", false}},
    };
    for (const auto& level : levels) {
        const json listed = variables(reference);
        expectVariables(listed, level);
        // Follows the last row. After the final level this is CCITY's 0, which is not used because
        // the loop ends there.
        reference = listed[level.size() - 1]["variablesReference"];
    }
}

TEST_F(Inspection, ExpandingTheSameReferenceTwiceListsTheSame) {
    const json frames = startAndStop({}, {3});
    ASSERT_FALSE(frames.empty());
    const int local = scopeReference(frames[0]["id"], "Local");
    const json first = variables(local);
    const json second = variables(local);
    expectVariables(first, kMainLocals);
    expectVariables(second, kMainLocals);
    // Each listing registers its arrays and objects anew.
    EXPECT_NE(first[1]["variablesReference"], second[1]["variablesReference"]);
    // Whole answers can be compared because A holds only plain values, whose reference is 0.
    // Nested arrays or objects would get new references in each listing, and the two would differ.
    EXPECT_EQ(variables(first[1]["variablesReference"]),
              variables(second[1]["variablesReference"]));
}

TEST_F(Inspection, CallerFrameListsItsOwnLocalsAndTheCurrentSourcesStatics) {
    const json frames = startAndStop({true, false, false}, {}, {11});
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["name"], "SUB");
    EXPECT_EQ(frames[1]["name"], "MAIN");
    const int current = frames[0]["id"];
    const int caller = frames[1]["id"];

    expectVariables(variables(scopeReference(current, "Local")),
                    {{"X", "1", "N", false}, {"SELF:CNAME", "self name", "C", false}});
    // Only statics are switched on, so the caller shows two scopes and no Private or Public.
    const auto callerScopes = scopes(caller);
    ASSERT_EQ(callerScopes.size(), 2u);
    EXPECT_EQ(callerScopes[0].first, "Local");
    EXPECT_EQ(callerScopes[1].first, "Static");
    expectVariables(variables(callerScopes[0].second), kMainLocals);
    // Source-level variables are always the current source's.
    expectVariables(variables(callerScopes[1].second), {{"NSUBCOUNT", "3", "N", false}});
    // A caller's scopes are listed afresh on every request.
    EXPECT_NE(scopes(caller)[0].second, callerScopes[0].second);
}

TEST_F(Inspection, WithTheFlagsOffOnlyLocalsShowAndAFrameWithoutThemHasNoScope) {
    json frames = startAndStop({}, {3}, {20});
    ASSERT_FALSE(frames.empty());
    const auto atMain = scopes(frames[0]["id"]);
    ASSERT_EQ(atMain.size(), 1u);
    EXPECT_EQ(atMain[0].first, "Local");
    continueTo();
    frames = waitForStop();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["name"], "NOLOCALS");
    // The list itself is empty; no Local scope without content is offered.
    EXPECT_TRUE(scopes(frames[0]["id"]).empty());
}

TEST_F(Inspection, EvaluateForHoversAndWatches) {
    const json frames = startAndStop({}, {3});
    ASSERT_FALSE(frames.empty());
    const int frameId = frames[0]["id"];
    struct Case {
        const char* expression;
        const char* context;
        const char* result;
        bool expandable;
    };
    // Names are found in either case. An array evaluates to its element count in brackets, an
    // object to the word "object", and an unknown name to NIL. The empty array is not expandable
    // here, although a variables listing does give it a reference.
    const Case cases[] = {
        {"N", "hover", "5", false},         {"n", "watch", "5", false},
        {"T", "hover", "[3]", true},        {"t", "watch", "[3]", true},
        {"E", "hover", "[0]", false},       {"E", "watch", "[0]", false},
        {"O", "repl", "object", true},      {"o", "watch", "object", true},
        {"MISSING", "hover", "NIL", false}, {"missing", "watch", "NIL", false},
        {"CNAME", "watch", "Ana", false},  // a member of a visible object
    };
    // Negative until the first answer is in, as there is nothing to compare that one with.
    int previousSeq = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " / " + c.context);
        const json answer = evaluate(c.expression, frameId, c.context);
        // Also true for the missing names: NIL is a result, not an error.
        EXPECT_EQ(answer["success"], true) << answer.dump();
        // Numbered by the adapter's own counter, not after the request.
        const int seq = answer["seq"];
        EXPECT_NE(seq, answer["request_seq"].get<int>());
        if (previousSeq > 0) {
            // Consecutive numbers show that nothing else, such as an event, was sent between two
            // answers.
            EXPECT_EQ(seq, previousSeq + 1);
        }
        previousSeq = seq;
        EXPECT_EQ(answer["body"]["result"], c.result);
        // For a plain result the key is absent altogether, where a variables listing would have
        // given 0.
        EXPECT_EQ(answer["body"].contains("variablesReference"), c.expandable) << answer.dump();
    }

    // An evaluated array lists itself, and its own reference lists the elements.
    const json evaluated = evaluate("T", frameId, "hover");
    // The reference of an evaluated array leads to one row, the array itself. The elements come
    // with a second expansion, through that row's own reference.
    const json self = variables(evaluated["body"]["variablesReference"]);
    expectVariables(self, {{"T", "array", "", true}});
    expectVariables(variables(self[0]["variablesReference"]),
                    {{"[1]", "1", "N", false}, {"[2]", "2", "N", false}, {"[3]", "3", "N", false}});
    const json object = variables(evaluate("o", frameId, "watch")["body"]["variablesReference"]);
    expectVariables(object, {{"O(O)", "object", "", true}});

    // A frame id that names no frame: success, nothing found.
    const json nowhere = evaluate("N", 987654, "hover");
    EXPECT_EQ(nowhere["success"], true);
    // An empty text, which differs from the NIL of a name that is missing in a real frame. The
    // scopes request, by contrast, refuses an unknown frame id.
    EXPECT_EQ(nowhere["body"]["result"], "");
}

TEST_F(Inspection, WatchesWithTwoColonsNameTheSelfMembers) {
    // Stops in SUB, where SELF:CNAME is recorded as a local under that full name.
    const json frames = startAndStop({}, {}, {11});
    ASSERT_FALSE(frames.empty());
    const int frameId = frames[0]["id"];
    // The two leading colons stand for SELF:, so all three spellings reach the same variable, in
    // either case.
    for (const char* expression : {"::cname", "::CNAME", "self:cname"}) {
        const json answer = evaluate(expression, frameId, "watch");
        EXPECT_EQ(answer["body"]["result"], "self name") << expression;
    }
    // A single colon is no shorthand, and the name is simply not found.
    EXPECT_EQ(evaluate(":cname", frameId, "watch")["body"]["result"], "NIL");
}

TEST_F(Inspection, ReferencesThatNameNothingAreRefused) {
    // Launched but not yet configured, so no stop has happened. Evaluate is refused in this state,
    // although after a stop it accepts even an unknown frame id.
    launch({});
    const json early = evaluate("N", 0, "watch");
    EXPECT_EQ(early["success"], false);
    EXPECT_EQ(early["message"], "evaluate: the replay has not stopped in a frame yet");
    setBreakpoints("main.qx", {3, 4, 5});
    EXPECT_EQ(client.request("configurationDone")["success"], true);
    const json first = waitForStop();
    ASSERT_FALSE(first.empty());
    // Kept to the end of the test, where it must still be answered after the replay has moved on.
    const int firstFrame = first[0]["id"];

    // The messages are compared word for word, and each repeats the id or reference that was asked
    // for. A reference of 0 is what plain values carry, yet asking for it is refused like an
    // unknown one.
    const struct {
        const char* command;
        json arguments;
        const char* message;
    } refused[] = {
        {"variables",
         {{"variablesReference", 999999}},
         "variables: no variables are listed under the reference 999999"},
        {"variables",
         {{"variablesReference", 0}},
         "variables: no variables are listed under the reference 0"},
        // -1, the protocol's "nothing to expand", is answered like any other.
        {"variables",
         {{"variablesReference", -1}},
         "variables: no variables are listed under the reference -1"},
        {"scopes", {{"frameId", 999999}}, "scopes: no stack frame has the id 999999"},
        {"scopes", {{"frameId", 0}}, "scopes: no stack frame has the id 0"},
    };
    for (const auto& r : refused) {
        const json answer = client.request(r.command, r.arguments);
        EXPECT_EQ(answer["success"], false) << answer.dump();
        EXPECT_EQ(answer["message"], r.message);
    }

    // The editor removes line 4 while stopped: the replay passes it without
    // stopping, and a frame id never given out is refused.
    setBreakpoints("main.qx", {3, 5});
    continueTo();
    const json third = waitForStop();
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(third[0]["line"], 5);
    const int unknown = third[0]["id"].get<int>() + 100;
    const json gone = client.request("scopes", {{"frameId", unknown}});
    EXPECT_EQ(gone["success"], false);
    EXPECT_EQ(gone["message"], "scopes: no stack frame has the id " + std::to_string(unknown));
    // The frame of an earlier stop still answers.
    EXPECT_EQ(scopes(firstFrame).size(), 1u);
}

}  // namespace
