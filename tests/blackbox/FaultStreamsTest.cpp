// The editor going away: stdin closed (between frames or in the middle of
// one) or a disconnect answered while the replay runs or waits at a stop,
// stdout closed while requests and events are still to be written, in both
// modes. The program must end promptly with status 0, never by a signal,
// whatever its replay thread is doing.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Process.h"
#include "tests/support/SanitizerPace.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Enough moments for the replay to go on writing events for a while.
constexpr long kLongRecordingMoments = 300000;
// Enough that a free run or a continue is still going when the editor leaves,
// each of them changing a local (busyRecordingSql): the replay does the work
// of every moment it passes, so a faster walk over bare moments does not
// end the run before the editor's request is read on a loaded machine.
constexpr long kLongRunMoments = 600000;

// What the replay is doing when the editor leaves.
enum class ReplayState {
    NotLaunched,
    Configuring,
    RunningFreely,
    StoppedAtBreakpoint,
    ContinuingFromABreakpoint
};

struct LeaveCase {
    const char* label;
    ReplayState state;
    bool longRun = false;  // kLongRunMoments, each changing a local
};

std::string recordingOf(const LeaveCase& c) {
    return c.longRun ? replayscenario::busyRecordingSql("MAIN.QX", kLongRunMoments)
                     : replayscenario::longRecordingSql("MAIN.QX", kLongRecordingMoments);
}

const std::vector<LeaveCase> kLeaveCases = {
    {"before launch", ReplayState::NotLaunched},
    {"launched, not configured", ReplayState::Configuring},
    {"replay running without breakpoints", ReplayState::RunningFreely, true},
    {"replay waiting at a breakpoint", ReplayState::StoppedAtBreakpoint},
    {"replay in a long continue from a breakpoint", ReplayState::ContinuingFromABreakpoint, true},
};

// The launch arguments of a mode beside the scenario's own.
json modeArguments(bool travel) {
    return travel ? json{{"timeTravel", true}, {"stopOnEntry", false}} : json::object();
}

// Brings a session over the long recording into the case's state. A replay
// that must still be running when the editor leaves loads the recording
// into memory: from an index file of an earlier case it starts at once, and
// its walk alone can end before the check below.
void reach(replayscenario::ReplaySession& s, ReplayState state, bool travel = false) {
    if (state == ReplayState::NotLaunched) {
        EXPECT_EQ(s.client.request("initialize", {{"adapterID", "quenx"}})["success"], true);
        return;
    }
    json arguments = modeArguments(travel);
    if (state == ReplayState::RunningFreely) arguments["index"] = false;
    s.start(json::object(), arguments);
    if (state == ReplayState::Configuring) return;
    if (state == ReplayState::StoppedAtBreakpoint) {
        s.setBreakpoints(s.workspace + "/main.qx", {2});
        s.configurationDone();
        ASSERT_TRUE(s.nextStop(30s).has_value());
        return;
    }
    if (state == ReplayState::ContinuingFromABreakpoint) {
        // Line 1 is the first moment alone: the continue runs to the end.
        s.setBreakpoints(s.workspace + "/main.qx", {1});
        s.configurationDone();
        ASSERT_TRUE(s.nextStop(30s).has_value());
        // Not waited on: what the test does next cuts the continue short.
        s.command("continue");
        return;
    }
    // Without breakpoints the replay runs to the end of its long timeline.
    s.configurationDone();
    EXPECT_FALSE(s.client.waitForEvent("terminated", 100ms).has_value())
        << "the replay ended too soon";
}

TEST(FaultStreamsEnd, ClosingStdinEndsTheProgramPromptlyInEveryState) {
    for (const bool travel : {false, true}) {
        for (const bool midFrame : {false, true}) {
            for (const LeaveCase& c : kLeaveCases) {
                SCOPED_TRACE(std::string(c.label) + (midFrame ? ", in the middle of a frame" : "") +
                             (travel ? " (time travel)" : ""));
                replayscenario::ReplaySession s;
                s.recordSql(recordingOf(c));
                s.addSource("main.qx");
                reach(s, c.state, travel);
                // A header and the start of a body that never comes whole.
                if (midFrame) s.client.sendRaw("Content-Length: 100\r\n\r\n{\"seq\":99,");
                const auto closed = Clock::now();
                EXPECT_EQ(s.client.closeAndWait(10s), 0);
                EXPECT_LT(Clock::now() - closed, 3s * testsupport::kSanitizerPace);
            }
        }
    }
}

// A disconnect is answered, then the program ends by itself: stdin stays open.
TEST(FaultStreamsEnd, DisconnectEndsTheProgramPromptlyInEveryState) {
    for (const LeaveCase& c : kLeaveCases) {
        SCOPED_TRACE(c.label);
        replayscenario::ReplaySession s;
        s.recordSql(recordingOf(c));
        s.addSource("main.qx");
        reach(s, c.state);
        const auto asked = Clock::now();
        EXPECT_EQ(s.client.request("disconnect", {{"restart", false}})["success"], true);
        EXPECT_EQ(s.client.waitForExit(10s), 0);
        EXPECT_LT(Clock::now() - asked, 3s * testsupport::kSanitizerPace);
        // A replay cut short by the disconnect reports no end of its own.
        for (const json& message : s.client.transcript())
            EXPECT_NE(message.value("event", ""), "terminated");
    }
}

// Starts the adapter with SIGPIPE at its default action, as an editor's
// process launcher leaves it (the test runner itself ignores SIGPIPE, and an
// ignored signal would be inherited).
std::vector<std::string> adapterWithDefaultSigpipe() {
    return {"/usr/bin/env", "--default-signal=PIPE", QX_BINARY};
}

std::string launchArguments(const replayscenario::ReplaySession& s, bool travel) {
    json arguments = {
        {"ReplayTmpDir", s.workDir},
        {"replayExecId", "1"},
        {"enviromentInfo", R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})"},
        {"stopOnEntry", true},
        {"workspace", s.workspace}};
    arguments.update(modeArguments(travel));
    return arguments.dump();
}

// Every case once in each mode.
template <typename Case>
std::vector<std::pair<Case, bool>> casesInBothModes(const std::vector<Case>& cases) {
    std::vector<std::pair<Case, bool>> both;
    for (const bool travel : {false, true}) {
        for (const Case& c : cases) both.emplace_back(c, travel);
    }
    return both;
}

TEST(FaultStreamsEnd, ClosingStdoutNeitherKillsTheProgramNorKeepsItAlive) {
    struct Case {
        const char* label;
        int requestsBeforeClosing;  // how many of the requests below go before stdout closes
    };
    const std::vector<Case> cases = {
        {"closed before the first request", 0},
        {"closed after launch, before configurationDone", 2},
        {"closed while the replay runs and writes events", 4},
    };
    for (const auto& [c, travel] : casesInBothModes(cases)) {
        SCOPED_TRACE(std::string(c.label) + (travel ? " (time travel)" : ""));
        replayscenario::ReplaySession s;
        s.recordSql(replayscenario::longRecordingSql("MAIN.QX", kLongRecordingMoments));
        s.addSource("main.qx");
        testsupport::ChildProcess child(adapterWithDefaultSigpipe());
        const std::vector<std::string> requests = {
            testsupport::makeRequest(1, "initialize", {{"adapterID", "quenx"}}).dump(),
            R"({"seq":2,"type":"request","command":"launch","arguments":)" +
                launchArguments(s, travel) + "}",
            testsupport::makeRequest(3, "configurationDone").dump(),
            testsupport::makeRequest(4, "continue", {{"threadId", 1}}).dump(),
            testsupport::makeRequest(5, "threads").dump(),
            testsupport::makeRequest(6, "stackTrace",
                                     {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}})
                .dump(),
            testsupport::makeRequest(7, "next", {{"threadId", 1}}).dump(),
            testsupport::makeRequest(8, "evaluate",
                                     {{"expression", "x"}, {"frameId", 1}, {"context", "watch"}})
                .dump(),
        };
        for (int i = 0; i < c.requestsBeforeClosing; ++i) {
            child.write(testsupport::frame(requests[i]));
            std::string answer;
            ASSERT_TRUE(child.readSome(answer, 20s)) << "no answer to request " << i + 1;
        }
        child.closeStdout();
        for (size_t i = c.requestsBeforeClosing; i < requests.size(); ++i)
            child.write(testsupport::frame(requests[i]));
        // Long enough for every answer and some stopped events to fail.
        std::this_thread::sleep_for(500ms);
        child.closeStdin();
        int signal = 0;
        const int status = child.wait(10s, &signal);
        EXPECT_EQ(signal, 0) << "ended by signal " << signal << "; stderr: " << child.drainStderr();
        EXPECT_EQ(status, 0);
    }
}

TEST(FaultStreamsEnd, AReportModeWithoutStdoutEndsWithoutASignal) {
    replayscenario::ReplaySession s;
    s.recordSql(replayscenario::longRecordingSql("MAIN.QX", 20000));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--getTimeLine", "--tempDir", s.workDir, "--execId", "1"},
          std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> command = adapterWithDefaultSigpipe();
        command.insert(command.end(), args.begin(), args.end());
        testsupport::ChildProcess child(command);
        child.closeStdout();
        child.closeStdin();
        int signal = 0;
        const int status = child.wait(30s, &signal);
        EXPECT_EQ(signal, 0);
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
