/*
 * Runs a whole ReplayDebugSession without a client process: the tests hand request texts to the
 * dispatcher, and the session's answers and events come back out of a shared buffer as framed
 * messages. They cover launch, the refusals before and after it, the end of the session, and the
 * seq numbers of what is sent. Those numbers have two sources: an answer repeats its request's seq
 * or draws from the channel's counter, whose first number here is 2. Most checks on order or count
 * rest on that, so an extra message shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <mutex>
#include <sstream>

#include "dap/JSONOutput.h"
#include "session/ReplayDebugSession.h"
#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using brisel::debug::ReplayDebugSession;
using nlohmann::json;
using testsupport::makeRequest;

// What the session writes: responses from the request thread, and events
// from the replay thread once a replay runs, so it is read under the lock
// its writes take. Recursive: the base class's writes call one another.
class SharedOutput : public std::stringbuf {
  public:
    // Reads and empties under one lock; otherwise a message written between the two steps would be
    // lost.
    std::string take() {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        std::string bytes = str();
        str("");
        return bytes;
    }

  protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        return std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type c) override {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        return std::stringbuf::overflow(c);
    }

  private:
    std::recursive_mutex mutex;
};

class SessionTest : public ::testing::Test {
  protected:
    // The session is the last member, so everything it is registered with exists by the time this
    // body runs.
    SessionTest() { session.registerRequests(dispatcher); }

    // Dispatches the text as the input loop does and returns the messages
    // the session wrote.
    std::vector<json> call(const std::string& text) {
        // The handler runs within this call, so the response is in the buffer when it returns.
        dispatcher.call(text.data(), text.size());
        std::string bytes = written.take();
        auto messages = testsupport::takeFrames(bytes);
        // takeFrames removes the complete frames from bytes; anything left over would be a broken
        // or unfinished one.
        EXPECT_TRUE(bytes.empty());
        return messages;
    }

    // The response to the request; events a running replay sent meanwhile
    // are passed over.
    json callOnce(const json& request) {
        std::vector<json> responses;
        for (json& message : call(request.dump()))
            if (message.value("type", "") == "response") responses.push_back(std::move(message));
        // Exactly one response is due. With none, a null value is returned, so that the vector is
        // not read past its end.
        EXPECT_EQ(responses.size(), 1u) << request.dump();
        return responses.empty() ? json() : responses[0];
    }

    std::vector<json> launch(const json& arguments, int seq = 5) {
        return call(makeRequest(seq, "launch", arguments).dump());
    }

    // The order matters: each layer writes to one declared above it. The session is destroyed
    // first, while the buffer and the streams it writes to still exist.
    SharedOutput written;
    std::ostream out{&written};
    std::ostringstream err;
    vscode_debug::JSONOutput output{out, err};
    vscode_debug::MessageChannel channel{output};
    vscode_debug::JSONRPCDispatcher dispatcher;
    ReplayDebugSession session{channel};
};

// Sent as a text that holds JSON, not as an object; a launch with an object here is refused for
// its type.
const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}],"debug_showStatics":true})";

// A recording of execution E1 (one moment) at the path.
void recordExecutionE1(const std::string& path) {
    testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + R"sql(
        INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
        INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
        INSERT INTO STACK_MOMENT VALUES (1, 1, 3, 1, 1, 100);
        INSERT INTO TIMELINE VALUES (1, 'E1', 1);
    )sql");
}

// The work directory of the test, ending in "/", its recording made once.
std::string workDirectory() {
    const std::string dir = testsupport::testTmpDir() + "/work/";
    // A test may ask for the launch arguments several times; the check keeps the database from
    // being built again over the one in use.
    if (!boost::filesystem::exists(dir + "tmp.rpl")) {
        boost::filesystem::create_directories(dir);
        recordExecutionE1(dir + "tmp.rpl");
    }
    return dir;
}

// Arguments a launch accepts; the tests change one or two members to get the case they need. The
// key enviromentInfo has to keep this spelling, since the session looks for it and names it in its
// errors.
json goodLaunchArguments() {
    return {{"ReplayTmpDir", workDirectory()},
            {"replayExecId", "E1"},
            {"enviromentInfo", kEnvironment},
            {"stopOnEntry", true},
            {"workspace", "/ws"}};
}

// Checks what refusals have in common. The seq is left to the caller, because it depends on the
// request whether it is repeated or drawn from the counter.
void expectFailed(const json& response, const std::string& command, int requestSeq,
                  const std::string& message) {
    EXPECT_EQ(response["type"], "response");
    EXPECT_EQ(response["command"], command);
    EXPECT_EQ(response["request_seq"], requestSeq);
    EXPECT_EQ(response["success"], false);
    EXPECT_EQ(response["message"], message);
}

TEST_F(SessionTest, InitializeAnswersExactlyThreeCapabilities) {
    const json response = callOnce(makeRequest(4, "initialize", {{"adapterID", "quenx"}}));
    EXPECT_EQ(response["seq"], 4);
    EXPECT_EQ(response["success"], true);
    const json& body = response["body"];
    // The count notices an entry added or dropped; the loop then demands false of the names other
    // than the three listed.
    EXPECT_EQ(body.size(), 19u);
    for (const auto& [name, value] : body.items()) {
        const bool expected = name == "supportsConfigurationDoneRequest" ||
                              name == "supportsEvaluateForHovers" ||
                              name == "supportsDelayedStackTraceLoading";
        EXPECT_EQ(value, expected) << name;
    }
}

TEST_F(SessionTest, LaunchSendsInitializedBeforeItsResponse) {
    const auto messages = launch(goodLaunchArguments(), 7);
    ASSERT_EQ(messages.size(), 2u);
    // The event draws the counter's first number, 2, while the response below repeats the
    // request's 7.
    EXPECT_EQ(messages[0], json::parse(R"({"event":"initialized","seq":2,"type":"event"})"));
    EXPECT_EQ(messages[1], json::parse(R"({"command":"launch","message":"","request_seq":7,
                                           "seq":7,"success":true,"type":"response"})"));
    ASSERT_TRUE(session.launchTarget().has_value());
    // The path is ReplayTmpDir with the file name put straight behind it, which is why
    // workDirectory ends in a slash.
    EXPECT_EQ(session.launchTarget()->databasePath, workDirectory() + "tmp.rpl");
    EXPECT_EQ(session.launchTarget()->executionId, "E1");
    EXPECT_TRUE(session.environment().debug_showStatics);
    EXPECT_EQ(session.environment().environment, "e");
    EXPECT_EQ(session.workspaceFolder(), "/ws");
}

TEST_F(SessionTest, LaunchGluesTheFileNameWithoutSeparator) {
    // Without a slash at the end, ".../dir" becomes ".../dirtmp.rpl", a file beside the directory
    // and not in it; the recording is made under that name.
    const std::string glued = testsupport::testTmpDir() + "/dir";
    recordExecutionE1(glued + "tmp.rpl");
    json arguments = goodLaunchArguments();
    arguments["ReplayTmpDir"] = glued;
    ASSERT_EQ(launch(arguments).size(), 2u);
    EXPECT_EQ(session.launchTarget()->databasePath, glued + "tmp.rpl");

    // Present but empty: the file is looked for, and the id is checked.
    arguments["ReplayTmpDir"] = workDirectory();
    arguments["replayExecId"] = "";
    const auto refused = launch(arguments, 6);
    // One message alone means that no initialized event went out ahead of the refusal.
    ASSERT_EQ(refused.size(), 1u);
    expectFailed(refused[0], "launch", 6, "the execution id is empty");
    EXPECT_EQ(session.launchTarget()->databasePath, glued + "tmp.rpl") << "the earlier one stays";
}

TEST_F(SessionTest, LaunchWithAnInvalidEnvironmentSucceedsWithOneStderrLine) {
    json arguments = goodLaunchArguments();
    arguments["enviromentInfo"] = "not json";
    // Captures the standard error of the process, not the err stream of the fixture, so the line
    // is expected there. The capture has to begin before the launch that writes it.
    testing::internal::CaptureStderr();
    const auto messages = launch(arguments);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["success"], true);
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1);
}

TEST_F(SessionTest, LaunchErrorsAreAnsweredWithoutInitialized) {
    // Each case changes a good set of arguments and names the refusal it expects. When two are
    // missing, only one is reported: enviromentInfo comes before replayExecId, and replayExecId
    // before ReplayTmpDir. A member of the wrong type gets a message of another form than a
    // missing one.
    struct Case {
        const char* label;
        std::function<void(json&)> change;
        std::string message;
    } cases[] = {
        {"no ReplayTmpDir", [](json& a) { a.erase("ReplayTmpDir"); },
         "Property 'ReplayTmpDir' is missing or empty."},
        {"no replayExecId", [](json& a) { a.erase("replayExecId"); },
         "Property 'replayExecId' is missing or empty."},
        {"no enviromentInfo", [](json& a) { a.erase("enviromentInfo"); },
         "Property 'enviromentInfo' is missing or empty."},
        {"no replayExecId and no enviromentInfo",
         [](json& a) {
             a.erase("replayExecId");
             a.erase("enviromentInfo");
         },
         "Property 'enviromentInfo' is missing or empty."},
        {"no ReplayTmpDir and no replayExecId",
         [](json& a) {
             a.erase("ReplayTmpDir");
             a.erase("replayExecId");
         },
         "Property 'replayExecId' is missing or empty."},
        {"numeric replayExecId", [](json& a) { a["replayExecId"] = 12; },
         "launch: arguments.replayExecId must be a string"},
        {"ReplayTmpDir as array", [](json& a) { a["ReplayTmpDir"] = json::array(); },
         "launch: arguments.ReplayTmpDir must be a string"},
        {"enviromentInfo as object", [](json& a) { a["enviromentInfo"] = json::object(); },
         "launch: arguments.enviromentInfo must be a string"},
        {"stopOnEntry as text", [](json& a) { a["stopOnEntry"] = "yes"; },
         "launch: arguments.stopOnEntry must be a boolean"},
        {"workspace as number", [](json& a) { a["workspace"] = 5; },
         "launch: arguments.workspace must be a string"},
        {"noDebug as number", [](json& a) { a["noDebug"] = 1; },
         "launch: arguments.noDebug must be a boolean"},
        {"arguments not an object", [](json& a) { a = json::array({1}); },
         "launch: arguments must be an object"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no change carries over to the next.
        json arguments = goodLaunchArguments();
        c.change(arguments);
        const auto messages = launch(arguments, 9);
        ASSERT_EQ(messages.size(), 1u) << c.label;
        expectFailed(messages[0], "launch", 9, c.message);
        EXPECT_EQ(messages[0]["seq"], 9) << c.label;
        EXPECT_EQ(messages[0]["body"]["error"]["id"], 3001) << c.label;
        // All cases share one session, so this also shows that none of the refusals before left a
        // target behind.
        EXPECT_FALSE(session.launchTarget().has_value()) << c.label;
    }
    // Written out by hand so that the request has no arguments member at all, which gets a message
    // different from that for arguments of the wrong type.
    const auto noArguments = call(R"({"seq":3,"type":"request","command":"launch"})");
    ASSERT_EQ(noArguments.size(), 1u);
    expectFailed(noArguments[0], "launch", 3, "launch: arguments is missing");
}

TEST_F(SessionTest, FailedLaunchKeepsTheEarlierTargetButReplacesTheEnvironment) {
    ASSERT_EQ(launch(goodLaunchArguments()).size(), 2u);
    json arguments = goodLaunchArguments();
    arguments.erase("ReplayTmpDir");
    arguments["replayExecId"] = "E2";
    // This text is valid but does not mention debug_showStatics, which the first launch had
    // switched on. That it is off afterwards shows that the environment is taken over before the
    // missing directory ends the launch.
    arguments["enviromentInfo"] = R"({"selectedEnvironment":"x","environments":[]})";
    ASSERT_EQ(launch(arguments).size(), 1u);
    EXPECT_EQ(session.launchTarget()->executionId, "E1");
    EXPECT_FALSE(session.environment().debug_showStatics);
}

TEST_F(SessionTest, RequestsThatNeedALaunchedReplayFailBeforeLaunch) {
    const json threadArgs = {{"threadId", 1}};
    // The arguments are well formed throughout, so the missing launch is the only reason to
    // refuse. A nullptr stands for a request without arguments.
    const struct Case {
        const char* command;
        json arguments;
    } cases[] = {
        {"configurationDone", nullptr},
        {"setBreakpoints",
         {{"source", {{"path", "/a.abc"}}},
          {"breakpoints", json::array()},
          {"lines", json::array()}}},
        {"continue", threadArgs},
        {"next", threadArgs},
        {"stepIn", threadArgs},
        {"stepOut", threadArgs},
        {"pause", threadArgs},
        {"stackTrace", threadArgs},
        {"scopes", {{"frameId", 1000}}},
        {"variables", {{"variablesReference", 1000}}},
        {"evaluate", {{"expression", "x"}}},
    };
    for (const auto& c : cases) {
        const json response = callOnce(makeRequest(11, c.command, c.arguments));
        expectFailed(response, c.command, 11, std::string(c.command) + ": no replay is launched");
        EXPECT_EQ(response["seq"], 11);
    }
    // The refused configurationDone above must not have counted.
    EXPECT_FALSE(session.isConfigured());
}

TEST_F(SessionTest, ArgumentsOfTheWrongTypeNameTheMember) {
    // Covers the ways a member can be wrong: absent, null, a text or an array in place of a
    // number. A null threadId counts as the wrong type, not as missing.
    const struct Case {
        const char* command;
        json arguments;
        const char* message;
    } cases[] = {
        {"continue", {{"threadId", "1"}}, "continue: arguments.threadId must be an integer"},
        {"next", nullptr, "next: arguments is missing"},
        {"stepIn", {{"threadId", nullptr}}, "stepIn: arguments.threadId must be an integer"},
        {"stackTrace",
         {{"threadId", 1}, {"levels", "all"}},
         "stackTrace: arguments.levels must be an integer"},
        {"scopes", json::object(), "scopes: arguments.frameId is missing"},
        {"variables",
         {{"variablesReference", {1}}},
         "variables: arguments.variablesReference must be an integer"},
        {"evaluate",
         {{"expression", "x"}, {"frameId", "top"}},
         "evaluate: arguments.frameId must be an integer"},
        {"setBreakpoints",
         {{"source", {{"path", 3}}}, {"breakpoints", json::array()}, {"lines", json::array()}},
         "setBreakpoints: arguments.source.path must be a string"},
        {"initialize", {{"clientID", "x"}}, "initialize: arguments.adapterID is missing"},
    };
    // Launched first, so that a refusal cannot come from the lack of a replay.
    ASSERT_EQ(launch(goodLaunchArguments()).size(), 2u);
    for (const auto& c : cases) {
        const json response = callOnce(makeRequest(12, c.command, c.arguments));
        expectFailed(response, c.command, 12, c.message);
    }
}

TEST_F(SessionTest, BodyWithoutSeqIsAnsweredWithRequestSeqZeroAndAFreshSeq) {
    // There is no seq to repeat: request_seq falls back to 0, and the response takes the counter's
    // first number, 2.
    const auto messages = call(R"({"command":"threads"})");
    ASSERT_EQ(messages.size(), 1u);
    expectFailed(messages[0], "threads", 0, "threads: seq is missing");
    EXPECT_EQ(messages[0]["seq"], 2);
}

TEST_F(SessionTest, ThreadsAnswersOneMainThreadWithAFreshSeq) {
    const json response = callOnce(makeRequest(30, "threads"));
    EXPECT_EQ(response, json::parse(R"({"body":{"threads":[{"id":1,"name":"main"}]},
        "command":"threads","message":"","request_seq":30,"seq":2,"success":true,
        "type":"response"})"));
    // The answers draw from the counter, 2 and then 3, whatever the requests' own numbers 30 and
    // 31 say.
    EXPECT_EQ(callOnce(makeRequest(31, "threads"))["seq"], 3);
}

// Without time travel the answers of setBreakpoints (a refused one too) and
// of an evaluate that succeeds draw from the counter; a refused evaluate and
// every other answer keep their request's seq.
TEST_F(SessionTest, TheDefaultModeNumbersSomeAnswersFromItsCounter) {
    ASSERT_EQ(launch(goodLaunchArguments()).size(), 2u);  // initialized took 2
    const json noLines = json::array();
    // The order of the cases matters, since one counter runs through them: the two setBreakpoints
    // draw 3 and 4, the next two answers repeat 42 and 43 without drawing, and so the last one
    // gets 5. The second source path is a directory, which shows that the path only has to exist.
    // No configurationDone is sent, as events of a running replay would draw numbers too.
    const struct Case {
        const char* label;
        json request;
        bool succeeds;
        int seq;
    } cases[] = {
        {"setBreakpoints of a missing file",
         makeRequest(40, "setBreakpoints",
                     {{"source", {{"path", "/no/such/file.qx"}}},
                      {"breakpoints", noLines},
                      {"lines", noLines}}),
         false, 3},
        {"setBreakpoints",
         makeRequest(41, "setBreakpoints",
                     {{"source", {{"path", testsupport::testTmpDir()}}},
                      {"breakpoints", noLines},
                      {"lines", noLines}}),
         true, 4},
        {"a watch before any stop",
         makeRequest(42, "evaluate", {{"expression", "x"}, {"context", "watch"}}), false, 42},
        {"stackTrace", makeRequest(43, "stackTrace", {{"threadId", 1}}), true, 43},
        {"setExceptionBreakpoints", makeRequest(44, "setExceptionBreakpoints"), true, 5},
    };
    for (const Case& c : cases) {
        const json response = callOnce(c.request);
        EXPECT_EQ(response["success"], c.succeeds) << c.label;
        EXPECT_EQ(response["request_seq"], c.request["seq"]) << c.label;
        EXPECT_EQ(response["seq"], c.seq) << c.label;
    }
}

TEST_F(SessionTest, ConfigurationDoneAfterLaunchSucceeds) {
    ASSERT_EQ(launch(goodLaunchArguments()).size(), 2u);
    const json response =
        callOnce(makeRequest(8, "configurationDone", json::object({{"ignored", 1}})));
    EXPECT_EQ(response["success"], true);
    EXPECT_EQ(response["seq"], 8);
    EXPECT_TRUE(session.isConfigured());
}

TEST_F(SessionTest, DisconnectSourceAndExceptionBreakpoints) {
    // The flag is what the input loop looks at. The test calls the dispatcher itself, so requests
    // are still answered after the disconnect.
    EXPECT_FALSE(session.isDone);
    EXPECT_EQ(callOnce(makeRequest(20, "disconnect", {{"restart", false}})),
              json::parse(R"({"command":"disconnect","message":"","request_seq":20,"seq":20,
                              "success":true,"type":"response"})"));
    EXPECT_TRUE(session.isDone) << "the input loop ends after a disconnect";
    expectFailed(callOnce(makeRequest(21, "source", {{"sourceReference", 1}})), "source", 21,
                 "source: the source is not available because the workspace does not hold it");
    // Gets 2, the first number drawn, so neither the disconnect nor the refused source request
    // took one from the counter.
    EXPECT_EQ(callOnce(makeRequest(22, "setExceptionBreakpoints", {{"filters", {"all"}}})),
              json::parse(R"({"command":"setExceptionBreakpoints","message":"","request_seq":22,
                              "seq":2,"success":true,"type":"response"})"));
}

// A disconnect the session cannot read is refused, and still ends the session.
TEST_F(SessionTest, MalformedDisconnectIsRefusedAndStillEndsTheSession) {
    // The seq is a text, so it cannot be repeated and request_seq is 0. Were the session to go on
    // after this refusal, a client that has already left would keep it alive.
    const auto messages = call(R"({"seq":"4","command":"disconnect"})");
    ASSERT_EQ(messages.size(), 1u);
    expectFailed(messages[0], "disconnect", 0, "disconnect: seq must be an integer");
    EXPECT_TRUE(session.isDone);
}

TEST_F(SessionTest, CommandsWithoutAHandlerAreRefusedByName) {
    // Requests with a usable seq get it back, 40 and 41. The other three, with none, a text or a
    // negative number, are answered with request_seq 0 and draw 2, 3 and 4 in turn. Command names
    // are compared with their case, so Threads is not threads.
    const struct Case {
        const char* label;
        std::string body;
        const char* command;
        int requestSeq;
        int seq;  // the request's own, or a fresh one when it has none
    } cases[] = {
        {"request of the protocol", makeRequest(40, "restart", json::object()).dump(), "restart",
         40, 40},
        {"miscapitalised", makeRequest(41, "Threads").dump(), "Threads", 41, 41},
        {"without seq", R"({"type":"request","command":"attach"})", "attach", 0, 2},
        {"seq of the wrong type", R"({"seq":"42","type":"request","command":"readMemory"})",
         "readMemory", 0, 3},
        {"negative seq", R"({"seq":-1,"type":"request","command":"readMemory"})", "readMemory", 0,
         4},
    };
    for (const auto& c : cases) {
        const auto messages = call(c.body);
        ASSERT_EQ(messages.size(), 1u) << c.label;
        expectFailed(messages[0], c.command, c.requestSeq,
                     std::string(c.command) + ": not supported");
        EXPECT_EQ(messages[0]["seq"], c.seq) << c.label;
    }
    // Unlike a disconnect that cannot be read, an unknown command leaves the session running.
    EXPECT_FALSE(session.isDone);
}

TEST_F(SessionTest, ReplayEventsTakeFreshSeqs) {
    brisel::debug::LogpointPrinter logpoints;
    brisel::debug::DeferredRequests deferred(channel);
    // Built on the fixture's channel, so it shares the counter and the output with the session. It
    // is declared after the printer and the queue it is given, and so is destroyed before them.
    brisel::debug::SessionEvents events(channel, logpoints, deferred);
    // Uses up the 2, so the events must get 3 and 4. Numbers that started afresh with the events
    // would show here.
    channel.nextSequenceNumber();
    events.terminated();
    brisel::debug::StopReport report;
    // The cause decides the reason in the event's body: Pause becomes "pause".
    report.cause = orvreplay::StopCause::Pause;
    events.stopped(report);
    std::string bytes = written.take();
    const auto messages = testsupport::takeFrames(bytes);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], json::parse(R"({"event":"terminated","seq":3,"type":"event"})"));
    EXPECT_EQ(messages[1], json::parse(R"({"event":"stopped","seq":4,"type":"event",
        "body":{"reason":"pause","threadId":1,"allThreadsStopped":true}})"));
}

}  // namespace
