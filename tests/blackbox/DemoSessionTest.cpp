// A whole debug session over the demo recording, driven the way an editor
// drives it: at every stop the threads, the stack in two parts, the scopes of
// every frame, every variable to its deepest level and a few evaluations;
// then on with next, stepIn or continue until the replay terminates. Every
// message the adapter writes must fit the protocol's schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

// A real run stops a few dozen times; far more means the replay never ends.
constexpr int kMaxStops = 80;
// The demo nests four levels; a walk deeper than this is a reference loop.
constexpr int kMaxDepth = 10;

const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}],)"
    R"("debug_showStatics":true,"debug_showPrivates":true,"debug_showPublic":true})";

class DemoSession : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string sql =
            testsupport::readFile(std::string(QX_SOURCE_DIR) + "/examples/demo/recording.sql");
        ASSERT_FALSE(sql.empty());
        workDir = testsupport::testTmpDir() + "/";
        testsupport::buildDatabase(workDir + "tmp.rpl", sql);
    }

    json ok(const std::string& command, const json& arguments = nullptr) {
        const json answer = client.request(command, arguments);
        EXPECT_EQ(answer["success"], true) << answer.dump();
        return answer;
    }

    void setBreakpoints(const std::string& file, int line) {
        ok("setBreakpoints", {{"source", {{"name", file}, {"path", workspace + "/" + file}}},
                              {"breakpoints", json::array({{{"line", line}}})},
                              {"lines", json::array({line})}});
    }

    // Lists the reference's variables and everything below them; returns
    // "name=value" texts by path, e.g. "OCUSTOMER(O)/OADDRESS(O)/CCITY=Lisbon".
    void walk(int reference, const std::string& path, int depth, std::set<std::string>& seen) {
        ASSERT_LT(depth, kMaxDepth) << path;
        const json answer = ok("variables", {{"variablesReference", reference}});
        for (const auto& variable : answer["body"]["variables"]) {
            const std::string name = variable["name"];
            seen.insert(path + name + "=" + variable["value"].get<std::string>());
            const int nested = variable["variablesReference"];
            if (nested > 0) walk(nested, path + name + "/", depth + 1, seen);
        }
    }

    // What the editor asks at a stop; returns the stack's function names and
    // adds every variable seen, prefixed by its frame's function and scope.
    std::vector<std::string> inspectStop(std::set<std::string>& seen) {
        ok("threads");
        const json top = ok("stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}});
        const json rest = ok("stackTrace", {{"threadId", 1}, {"startFrame", 1}});
        json frames = top["body"]["stackFrames"];
        for (const auto& frame : rest["body"]["stackFrames"]) frames.push_back(frame);
        std::vector<std::string> functions;
        for (const auto& frame : frames) {
            const std::string function = frame["name"];
            functions.push_back(function);
            const json scopes = ok("scopes", {{"frameId", frame["id"]}});
            for (const auto& scope : scopes["body"]["scopes"])
                walk(scope["variablesReference"],
                     function + ":" + scope["name"].get<std::string>() + "/", 0, seen);
        }
        if (!frames.empty()) {
            for (const char* expression : {"nTotal", "aItems", "oCustomer", "nope"}) {
                ok("evaluate", {{"expression", expression},
                                {"frameId", frames[0]["id"]},
                                {"context", "watch"}});
                ok("evaluate", {{"expression", expression},
                                {"frameId", frames[0]["id"]},
                                {"context", "hover"}});
            }
        }
        return functions;
    }

    std::string workDir;
    const std::string workspace = std::string(QX_SOURCE_DIR) + "/examples/demo/workspace";
    DapClient client;
};

TEST_F(DemoSession, EditorWalksTheWholeReplayAndEveryMessageFitsTheSchema) {
    ok("initialize", {{"adapterID", "quenx"}});
    ok("launch", {{"ReplayTmpDir", workDir},
                  {"replayExecId", "1"},
                  {"enviromentInfo", kEnvironment},
                  {"workspace", workspace}});
    setBreakpoints("orders.qx", 14);
    setBreakpoints("taxes.qx", 8);
    ok("configurationDone");

    const char* const commands[] = {"next", "stepIn", "stepIn", "continue"};
    std::set<std::string> seen;
    std::vector<std::vector<std::string>> stacks;
    bool terminated = false;
    for (int stop = 0; stop < kMaxStops && !terminated; ++stop) {
        const auto event = client.waitFor(
            [](const json& m) {
                return m["type"] == "event" &&
                       (m["event"] == "stopped" || m["event"] == "terminated");
            },
            10s);
        ASSERT_TRUE(event.has_value()) << "neither a stop nor the end after stop " << stop;
        if ((*event)["event"] == "terminated") {
            terminated = true;
            break;
        }
        stacks.push_back(inspectStop(seen));
        ok(commands[stop % 4], {{"threadId", 1}});
    }
    EXPECT_TRUE(terminated);

    // The first stop is the breakpoint in Main; the deepest stack is three calls.
    ASSERT_FALSE(stacks.empty());
    EXPECT_EQ(stacks[0], std::vector<std::string>{"MAIN"});
    const std::vector<std::string> deepest = {"APPLYTAX", "ORDERTOTAL", "MAIN"};
    EXPECT_NE(std::find(stacks.begin(), stacks.end(), deepest), stacks.end());
    // Every level of the customer object was reached, statics and publics of
    // the source, and a caller's own locals.
    for (const char* expected : {
             "MAIN:Local/OCUSTOMER(O)/OADDRESS(O)/CCITY=Lisbon",
             "MAIN:Local/OCUSTOMER(O)/CNAME=Maria Souza",
             "MAIN:Local/AITEMS/[3]=30.00",
             "MAIN:Static/NORDERCOUNT=1",
             "MAIN:Public/CCOMPANY=Acme Trading",
             "APPLYTAX:Local/NAMOUNT=49.75",
             "APPLYTAX:Private/NTAXRATE=0.23",
             "ORDERTOTAL:Local/NTOTAL=49.75",
             "ORDERTOTAL:Local/AITEMS/[1]=12.50",
         })
        EXPECT_EQ(seen.count(expected), 1u) << expected;

    EXPECT_EQ(client.closeAndWait(), 0);
    testsupport::expectMessagesFitTheSchema(client.transcript());
}

}  // namespace
