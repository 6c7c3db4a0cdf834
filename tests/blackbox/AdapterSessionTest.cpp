// The adapter mode driven over its standard streams: the session lifecycle as
// an editor runs it, and the answers to requests it cannot serve.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

// The environment travels as JSON text inside a string, not as a nested object.
const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})";

// The test's work directory, ending in "/", whose recording holds one
// moment of execution E1; made on first use.
std::string workDirectory() {
    const std::string dir = testsupport::testTmpDir() + "/work/";
    if (!boost::filesystem::exists(dir + "tmp.rpl")) {
        boost::filesystem::create_directories(dir);
        testsupport::buildDatabase(dir + "tmp.rpl", testsupport::recordingSchemaSql() + R"sql(
            INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
            INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
            INSERT INTO STACK_MOMENT VALUES (1, 1, 3, 1, 1, 100);
            INSERT INTO TIMELINE VALUES (1, 'E1', 1);
        )sql");
    }
    return dir;
}

json launchArguments() {
    return {{"ReplayTmpDir", workDirectory()},
            {"replayExecId", "E1"},
            {"enviromentInfo", kEnvironment},
            {"stopOnEntry", true},
            {"workspace", "/nowhere"}};
}

class AdapterSession : public ::testing::Test {
  protected:
    void TearDown() override {
        // Unless the client disconnected, the adapter keeps answering until
        // stdin closes, then exits with 0.
        if (!disconnected) {
            EXPECT_EQ(client.request("threads")["success"], true);
            EXPECT_EQ(client.closeAndWait(), 0);
        }
        testsupport::expectMessagesFitTheSchema(client.transcript());
    }

    DapClient client;
    // Set by a test that has ended the adapter through disconnect. TearDown must then send no
    // further request, because there is no process left to answer it.
    bool disconnected = false;
};

TEST_F(AdapterSession, EditorLifecycleFromInitializeToDisconnect) {
    const json init =
        client.request("initialize", {{"adapterID", "quenx"}, {"linesStartAt1", true}});
    EXPECT_EQ(init["success"], true);
    EXPECT_EQ(init["seq"], 1);
    EXPECT_EQ(init["body"]["supportsConfigurationDoneRequest"], true);
    EXPECT_EQ(init["body"]["supportsStepBack"], false);

    const json launched = client.request("launch", launchArguments());
    EXPECT_EQ(launched["success"], true);
    // The launch answer and the initialized event sent ahead of it both carry 2. A client
    // therefore has to pair answers with requests by request_seq, not by seq.
    EXPECT_EQ(launched["seq"], 2);
    // initialized comes first, with a fresh seq.
    ASSERT_GE(client.transcript().size(), 3u);
    // Index 0 holds the initialize answer, so the event stands at 1 and the launch answer at 2.
    const json& event = client.transcript()[1];
    EXPECT_EQ(event, json::parse(R"({"event":"initialized","seq":2,"type":"event"})"));

    const json exceptions = client.request("setExceptionBreakpoints", {{"filters", json::array()}});
    EXPECT_EQ(exceptions["success"], true);
    const json done = client.request("configurationDone");
    EXPECT_EQ(done["success"], true);
    // The client numbers its requests from 1: initialize, launch, setExceptionBreakpoints, and
    // then this one as the fourth.
    EXPECT_EQ(done["request_seq"], 4);

    const json threads = client.request("threads");
    EXPECT_EQ(threads["body"], json::parse(R"({"threads":[{"id":1,"name":"main"}]})"));
    // A fresh number: after those drawn before it and shared with no event
    // (the replay's own events draw from the same counter).
    EXPECT_GT(threads["seq"], exceptions["seq"]);
    // The transcript is searched instead of expecting one fixed number, since the test does not
    // control how many events the replay has sent by now.
    for (const json& message : client.transcript()) {
        if (message["type"] == "event") {
            EXPECT_NE(message["seq"], threads["seq"]) << message;
        }
    }

    EXPECT_EQ(client.request("disconnect", {{"terminateDebuggee", true}})["success"], true);
    // The adapter ends by itself, stdin still open.
    EXPECT_EQ(client.waitForExit(10s), 0);
    // If a fatal assertion above leaves the test early, this stays false and TearDown ends the
    // adapter by closing stdin.
    disconnected = true;
}

// All the refused launches share one session, which also shows that a failed launch leaves the
// adapter ready for the next one.
TEST_F(AdapterSession, EachLaunchErrorIsAnsweredWithoutInitialized) {
    struct Case {
        const char* label;
        // Edits a fresh copy of valid arguments, so only that edit can cause the refusal.
        std::function<void(json&)> change;
        std::string message;
    } cases[] = {
        {"no ReplayTmpDir", [](json& a) { a.erase("ReplayTmpDir"); },
         "Property 'ReplayTmpDir' is missing or empty."},
        {"no replayExecId", [](json& a) { a.erase("replayExecId"); },
         "Property 'replayExecId' is missing or empty."},
        {"no enviromentInfo", [](json& a) { a.erase("enviromentInfo"); },
         "Property 'enviromentInfo' is missing or empty."},
        {"neither replayExecId nor enviromentInfo",
         [](json& a) {
             // With both members gone the message names enviromentInfo, which fixes the order of
             // the checks: it is looked at before replayExecId.
             a.erase("replayExecId");
             a.erase("enviromentInfo");
         },
         "Property 'enviromentInfo' is missing or empty."},
        {"numeric replayExecId", [](json& a) { a["replayExecId"] = 7; },
         "launch: arguments.replayExecId must be a string"},
        {"boolean ReplayTmpDir", [](json& a) { a["ReplayTmpDir"] = true; },
         "launch: arguments.ReplayTmpDir must be a string"},
        {"arguments is no object", [](json& a) { a = "text"; },
         "launch: arguments must be an object"},
    };
    client.request("initialize", {{"adapterID", "quenx"}});
    for (const auto& c : cases) {
        json arguments = launchArguments();
        c.change(arguments);
        const json response = client.request("launch", arguments);
        EXPECT_EQ(response["success"], false) << c.label;
        EXPECT_EQ(response["message"], c.message) << c.label;
    }
    // Sent as raw text because the arguments member has to be absent altogether. The number 50
    // keeps clear of the client's own, which have reached 8: one initialize and seven launches.
    client.sendBody(R"({"seq":50,"type":"request","command":"launch"})");
    const auto missing = client.waitForResponse(50);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ((*missing)["message"], "launch: arguments is missing");
    // That an event does not come can only be seen by waiting for a while. The request after it
    // confirms the same from the other side: no failed launch has left a replay behind.
    EXPECT_FALSE(client.waitForEvent("initialized", 200ms).has_value());
    EXPECT_EQ(client.request("configurationDone")["message"],
              "configurationDone: no replay is launched");
}

TEST_F(AdapterSession, ReplayRequestsBeforeLaunchAreRefused) {
    const json thread = {{"threadId", 1}};
    // The arguments are well formed, so the missing launch is the only ground for refusal. In the
    // JSON initializers, a list of name and value pairs becomes an object, and one more pair of
    // braces makes an array: breakpoints is an array with one object, lines is the array [3].
    const std::pair<const char*, json> requests[] = {
        {"configurationDone", nullptr},
        {"setBreakpoints",
         {{"source", {{"path", "/nowhere/a.abc"}}},
          {"breakpoints", {{{"line", 3}}}},
          {"lines", {3}}}},
        {"continue", thread},
        {"next", thread},
        {"stepIn", thread},
        {"stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}}},
        {"scopes", {{"frameId", 1000}}},
        {"variables", {{"variablesReference", 1000}}},
        {"evaluate", {{"expression", "x"}, {"context", "hover"}}},
    };
    for (const auto& [command, arguments] : requests) {
        const json response = client.request(command, arguments);
        EXPECT_EQ(response["success"], false) << command;
        EXPECT_EQ(response["message"], std::string(command) + ": no replay is launched");
    }
}

TEST_F(AdapterSession, WrongArgumentTypesNameTheMember) {
    // No replay is launched here either, so these messages show that arguments are checked first:
    // "next" without a threadId is refused for the member, not for the missing replay. The name in
    // the message follows the nesting down to the array index, as in breakpoints[0].line.
    const std::tuple<const char*, json, const char*> requests[] = {
        {"continue", {{"threadId", "one"}}, "continue: arguments.threadId must be an integer"},
        {"next", json::object(), "next: arguments.threadId is missing"},
        {"stackTrace",
         {{"threadId", 1}, {"format", {{"hex", "no"}}}},
         "stackTrace: arguments.format.hex must be a boolean"},
        {"setBreakpoints",
         {{"source", json::object()}, {"breakpoints", {{{"line", "3"}}}}, {"lines", {3}}},
         "setBreakpoints: arguments.breakpoints[0].line must be an integer"},
        {"evaluate",
         {{"expression", json::array()}},
         "evaluate: arguments.expression must be a string"},
        {"initialize", json::object(), "initialize: arguments.adapterID is missing"},
    };
    for (const auto& [command, arguments, message] : requests) {
        const json response = client.request(command, arguments);
        EXPECT_EQ(response["success"], false) << command;
        EXPECT_EQ(response["message"], message) << command;
    }
}

// Any other client may send any request of the protocol, or a command the
// protocol lacks: each is refused by name and the session goes on. A body
// without a string command cannot be answered: it is reported on stderr.
TEST_F(AdapterSession, UnknownAndMiscapitalisedCommandsAreRefusedByName) {
    // Command names are compared with their case: "Threads" is refused although "threads" is
    // served.
    for (const char* command : {"restart", "stepBack", "Threads", "attach", "frobnicate"}) {
        // Sending and waiting are separate steps here because the number of the request is needed
        // to compare it with request_seq.
        const int seq = client.sendRequest(command, json::object());
        const auto answer = client.waitForResponse(seq);
        ASSERT_TRUE(answer.has_value()) << command;
        EXPECT_EQ((*answer)["success"], false) << command;
        EXPECT_EQ((*answer)["command"], command);
        EXPECT_EQ((*answer)["request_seq"], seq);
        EXPECT_EQ((*answer)["message"], std::string(command) + ": not supported");
    }
    client.sendBody(R"({"seq":90,"type":"request","command":7})");
    client.sendBody(R"({"seq":91,"type":"request"})");
    // An answer to either body would break the silence. The wait also gives the adapter time to
    // write its report before stderr is read.
    EXPECT_TRUE(client.staysQuiet(300ms));
    EXPECT_NE(client.stderrText().find("JSON dispatch failed!"), std::string::npos);
}

TEST_F(AdapterSession, SourceIsRefusedAndInvalidEnvironmentOnlyWarns) {
    // Asked before any launch, yet refused for a reason of its own and not for the missing replay.
    const json source = client.request("source", {{"sourceReference", 1}});
    EXPECT_EQ(source["success"], false);
    EXPECT_EQ(source["message"],
              "source: the source is not available because the workspace does not hold it");
    json arguments = launchArguments();
    // The string is present but does not hold valid JSON. Unlike an absent enviromentInfo, this
    // must not stop the launch; it only has to leave some text on stderr.
    arguments["enviromentInfo"] = "{broken";
    EXPECT_EQ(client.request("launch", arguments)["success"], true);
    EXPECT_TRUE(client.waitForEvent("initialized").has_value());
    // Stderr is a stream apart from the answers, so the warning may arrive after the event. The
    // loop looks again about every 20 ms, using staysQuiet as its pause, and gives up after 5
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (client.stderrText().empty() && std::chrono::steady_clock::now() < deadline)
        client.staysQuiet(20ms);
    EXPECT_FALSE(client.stderrText().empty());
}

}  // namespace
