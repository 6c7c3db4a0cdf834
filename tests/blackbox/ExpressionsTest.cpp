// The expression language over the protocol, on the recording of
// tests/support/ExpressionTable.h stopped at its line 11: every case of the
// table evaluated in every context of the time-travel mode (values as a
// watch shows them, failures refused with their message), the same table in
// the default mode (name-only watches, as before), histories and data
// breakpoints of access paths, completions after an access path, and a
// condition that fails said once. Every message is checked against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/ExpressionTable.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
using testsupport::ExpressionCase;
using testsupport::expressionCases;

const char* const kContexts[] = {"watch", "hover", "repl", "clipboard", "variables"};

class ShopSession {
  public:
    // Launches over the recording, in the time-travel mode or not, with
    // breakpoints at the lines (line 11 unless given), and waits for the
    // first stop.
    void start(bool travel, const json& breakpoints = json::array({{{"line", 11}}})) {
        session.recordSql(testsupport::expressionRecordingSql());
        shop = session.addSource(testsupport::kExpressionWorkspaceFile);
        json arguments = {{"stopOnEntry", false},
                          {"replayExecId", testsupport::RecordingBuilder::kExecutionId}};
        if (travel) arguments["timeTravel"] = true;
        session.start(json::object(), arguments);
        json lines = json::array();
        for (const json& b : breakpoints) lines.push_back(b["line"]);
        const json set = session.client.request(
            "setBreakpoints",
            {{"source", {{"path", shop}}}, {"breakpoints", breakpoints}, {"lines", lines}});
        EXPECT_EQ(set["success"], true) << set;
        session.configurationDone();
    }

    int topFrameId() { return session.topFrames().at(0)["id"]; }

    json evaluate(const std::string& expression, const std::string& context) {
        return session.client.request(
            "evaluate",
            {{"expression", expression}, {"frameId", topFrameId()}, {"context", context}});
    }

    json variables(int reference) {
        const json answer =
            session.client.request("variables", {{"variablesReference", reference}});
        EXPECT_EQ(answer["success"], true) << answer;
        return answer["body"]["variables"];
    }

    ReplaySession session;
    std::string shop;
};

// A plain name, which the default mode's watches look up.
bool isName(const std::string& expression) {
    static const std::regex name("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(expression, name);
}

TEST(Expressions, TheTableAnswersInEveryContextOfTheTimeTravelMode) {
    ShopSession s;
    s.start(true);
    ASSERT_TRUE(s.session.nextStop().has_value());
    ASSERT_EQ(s.session.topFrames()[0]["line"], testsupport::kExpressionLine);
    for (const ExpressionCase& c : expressionCases()) {
        for (const char* context : kContexts) {
            const json answer = s.evaluate(c.expression, context);
            const std::string label = c.expression + " (" + context + ")";
            if (c.fails()) {
                EXPECT_EQ(answer["success"], false) << label << ": " << answer;
                EXPECT_EQ(answer["message"], c.answer) << label;
                continue;
            }
            ASSERT_EQ(answer["success"], true) << label << ": " << answer;
            EXPECT_EQ(answer["body"]["result"], c.answer) << label;
            EXPECT_EQ(answer["body"]["type"], c.kind) << label;
            const bool expandable = c.kind == "O" || (c.kind == "A" && c.answer != "[0]");
            EXPECT_EQ(answer["body"]["variablesReference"].get<int>() > 0, expandable) << label;
        }
    }
    s.session.finish();
}

// What an evaluated array or object lists, and the expressions that name
// its children.
TEST(Expressions, AnEvaluatedArrayOrObjectListsItsChildrenWithTheirExpressions) {
    ShopSession s;
    s.start(true);
    ASSERT_TRUE(s.session.nextStop().has_value());
    const struct Case {
        const char* expression;
        int named;
        std::vector<std::string> children;  // "name=value evaluateName"
    } cases[] = {
        {"oCustomer", 2, {"NAME=Ana OCUSTOMER:NAME", "OADDRESS(O)=object OCUSTOMER:OADDRESS"}},
        {"oCustomer:oAddress", 1, {"CCITY=Porto OCUSTOMER:OADDRESS:CCITY"}},
        {"aItems", 0, {"[1]=10 AITEMS[1]", "[2]=pen AITEMS[2]", "[3](O)=object AITEMS[3]"}},
        {"aItems[i + 1]", 2, {"NAME=ink AITEMS[3]:NAME", "QTY=2 AITEMS[3]:QTY"}},
        {"m[2]", 0, {"[1]=3 M[2][1]", "[2]=4 M[2][2]"}},
    };
    for (const auto& c : cases) {
        const json answer = s.evaluate(c.expression, "watch");
        ASSERT_EQ(answer["success"], true) << c.expression << ": " << answer;
        EXPECT_EQ(answer["body"].value("namedVariables", 0), c.named) << c.expression;
        std::vector<std::string> listed;
        for (const json& v : s.variables(answer["body"]["variablesReference"]))
            listed.push_back(v["name"].get<std::string>() + "=" + v["value"].get<std::string>() +
                             " " + v.value("evaluateName", "(none)"));
        EXPECT_EQ(listed, c.children) << c.expression;
    }
    s.session.finish();
}

// Without time travel a watch is a name and nothing else: every case is
// answered, a visible name with its value, anything else with NIL.
TEST(Expressions, TheDefaultModeKeepsItsNameOnlyWatches) {
    ShopSession travel;
    travel.start(true);
    ASSERT_TRUE(travel.session.nextStop().has_value());
    ShopSession plain;
    plain.start(false);
    ASSERT_TRUE(plain.session.nextStop().has_value());
    for (const ExpressionCase& c : expressionCases()) {
        const json named = travel.evaluate(c.expression, "watch");
        const std::string expected =
            isName(c.expression) && named["success"] == true ? named["body"]["result"] : "NIL";
        for (const char* context : {"watch", "hover", "repl"}) {
            const json answer = plain.evaluate(c.expression, context);
            ASSERT_EQ(answer["success"], true) << c.expression << " (" << context << ")";
            EXPECT_EQ(answer["body"]["result"], expected) << c.expression << " (" << context << ")";
            EXPECT_FALSE(answer["body"].contains("type")) << c.expression;
        }
    }
    // Nor do its variables carry expressions.
    const json scopes = plain.session.client.request("scopes", {{"frameId", plain.topFrameId()}});
    for (const json& v : plain.variables(scopes["body"]["scopes"][0]["variablesReference"]))
        EXPECT_FALSE(v.contains("evaluateName")) << v;
    travel.session.finish();
    plain.session.finish();
}

TEST(Expressions, HistoriesAndDataBreakpointsFollowTheEntryBehindAnAccessPath) {
    ShopSession s;
    s.start(true);
    ASSERT_TRUE(s.session.nextStop().has_value());
    const struct Case {
        const char* expression;
        const char* answer;  // the result, or the refusal's message
        bool refused;
    } histories[] = {
        {"history(oCustomer:oAddress:cCity)", "1 change", false},
        {"history(aItems[i])", "1 change", false},
        {"HISTORY( m[2, 1] )", "1 change", false},
        {"history(nTotal * 2)",
         "evaluate: nTotal * 2 is not a variable, member or element: only those have a history",
         true},
        {"history(aItems[9])", "evaluate: AITEMS[9] is past the end: AITEMS has 3 elements", true},
        {"history(nNoSuch)", "evaluate: NNOSUCH is not a recorded variable", true},
    };
    for (const auto& c : histories) {
        const json answer = s.evaluate(c.expression, "repl");
        EXPECT_EQ(answer["success"], !c.refused) << c.expression << ": " << answer;
        EXPECT_EQ(c.refused ? answer["message"] : answer["body"]["result"], c.answer)
            << c.expression;
    }
    const struct Info {
        const char* name;
        const char* description;
        bool found;
    } infos[] = {
        {"aItems[i]", "AITEMS[2] changes", true},
        {"oCustomer:oAddress:cCity", "OCUSTOMER:OADDRESS:CCITY changes", true},
        {"nTotal + 1", "nTotal + 1 is not a variable, member or element: only those have a history",
         false},
        {"oCustomer:cNope", "OCUSTOMER has no member CNOPE", false},
    };
    for (const auto& c : infos) {
        const json answer = s.session.client.request(
            "dataBreakpointInfo", {{"name", c.name}, {"frameId", s.topFrameId()}});
        ASSERT_EQ(answer["success"], true) << c.name;
        EXPECT_EQ(answer["body"]["description"], c.description) << c.name;
        EXPECT_EQ(answer["body"]["dataId"].is_string(), c.found) << c.name;
    }
    s.session.finish();
}

TEST(Expressions, CompletionsAfterAnAccessPathOfferMembersThatEvaluate) {
    ShopSession s;
    s.start(true);
    ASSERT_TRUE(s.session.nextStop().has_value());
    const struct Case {
        const char* text;
        const char* owner;  // what each label completes, with the label after it
        std::vector<std::string> labels;
    } cases[] = {
        {"oCustomer:", "oCustomer:", {"NAME", "OADDRESS"}},
        {"oCustomer:oAddress:c", "oCustomer:oAddress:", {"CCITY"}},
        {"aItems[3]:", "aItems[3]:", {"NAME", "QTY"}},
        {"LEN(aItems[i + 1]:q", "aItems[i + 1]:", {"QTY"}},
        {"nTotal:", "nTotal:", {}},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const json answer =
            s.session.client.request("completions", {{"text", text},
                                                     {"column", static_cast<int>(text.size()) + 1},
                                                     {"frameId", s.topFrameId()}});
        ASSERT_EQ(answer["success"], true) << text;
        std::vector<std::string> labels;
        for (const json& item : answer["body"]["targets"]) {
            labels.push_back(item["label"]);
            const std::string completed = c.owner + item["label"].get<std::string>();
            EXPECT_EQ(s.evaluate(completed, "repl")["success"], true) << completed;
        }
        EXPECT_EQ(labels, c.labels) << text;
    }
    s.session.finish();
}

// A condition that fails where it is read does not hold there; its first
// failure is said once in the console, before the stop its search led to.
TEST(Expressions, AConditionThatFailsIsSaidOnceAndDoesNotHold) {
    ShopSession s;
    s.start(true, json::array({{{"line", 11}, {"condition", "aItems[i * 5] = 1"}},
                               {{"line", 12}},
                               {{"line", 10}, {"logMessage", "{cName * 2} and {nCount}"}}}));
    // The logpoint prints on the request thread while the replay runs to
    // the first stop: the two lines may come in either order.
    const auto outputs = [&s] {
        std::vector<json> found;
        for (const json& m : s.session.client.transcript())
            if (m.value("event", "") == "output") found.push_back(m["body"]);
        return found;
    };
    ASSERT_TRUE(s.session.nextStop().has_value());
    EXPECT_EQ(s.session.topFrames()[0]["line"], 12);
    ASSERT_TRUE(
        s.session.client.waitFor([&outputs](const json&) { return outputs().size() >= 2; }, 10s)
            .has_value() ||
        outputs().size() >= 2);
    std::vector<std::string> said;
    for (const json& body : outputs()) {
        EXPECT_EQ(body["category"], "console");
        said.push_back(body["output"]);
    }
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{
                        "The condition \"aItems[i * 5] = 1\" of breakpoint 1 failed at "
                        "SHOP.QX:11 (00:00:00.002): AITEMS[10] is past the end: AITEMS has 3 "
                        "elements. It does not hold where it fails; this is said once.\n",
                        "[00:00:00.001] <'*' needs numbers; CNAME is text> and 3\n",
                    }));
    for (const char* command : {"reverseContinue", "continue", "reverseContinue"}) {
        s.session.command(command);
        ASSERT_TRUE(s.session.nextStop().has_value()) << command;
    }
    s.session.finish();
    EXPECT_EQ(outputs().size(), 2u) << "the logpoint's line and the failure, each once";
}

}  // namespace
