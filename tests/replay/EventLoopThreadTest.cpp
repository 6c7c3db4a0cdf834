// The event loop with its real replay thread: what the editor is told for
// breakpoints, steps, pause, changed breakpoints, unknown sources, failures
// and shutdown. Every wait has a timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "replay/ReplayDebugEventLoop.h"
#include "tests/replay/FakeReplayHost.h"
#include "tests/replay/ReplayFixture.h"

namespace brisel::debug {
namespace {

using replaytest::FakeReplayHost;
using replaytest::Moment;

const std::set<std::string> kAllSources = {"MAIN.QX", "A.QX", "B.QX", "LOOP.QX", "LONG.QX"};

// main calls a (level 1), which calls b (level 2); b returns to a, a to main.
const std::vector<Moment> kNested = {
    {"MAIN.QX", "MAIN", 10, 0}, {"MAIN.QX", "MAIN", 11, 0}, {"A.QX", "A", 20, 1},
    {"A.QX", "A", 21, 1},       {"B.QX", "B", 30, 2},       {"B.QX", "B", 31, 2},
    {"A.QX", "A", 22, 1},       {"MAIN.QX", "MAIN", 12, 0}, {"MAIN.QX", "MAIN", 13, 0},
};

// a's call into b returns straight to main, two levels down.
const std::vector<Moment> kDoubleReturn = {
    {"MAIN.QX", "MAIN", 10, 0}, {"A.QX", "A", 20, 1},       {"A.QX", "A", 21, 1},
    {"B.QX", "B", 30, 2},       {"MAIN.QX", "MAIN", 11, 0}, {"MAIN.QX", "MAIN", 12, 0},
};

struct Breakpoint {
    std::string key;  // upper-case stem, as the session registers it
    std::string fileName;
    int line;
};

// One replay: the event loop over a recording, a fake session, and helpers
// that post a command and wait for what it leads to.
class Replay {
public:
    Replay(const std::string& recording, std::set<std::string> known,
           const std::vector<Breakpoint>& breakpoints)
        : host(std::move(known)), loop(recording, "1", &host) {
        for (const Breakpoint& b : breakpoints) {
            loop.setBreakPoints(b.key, b.fileName, "/workspace/src/" + b.fileName,
                                {{b.line, ""}});
        }
    }
    void configure() {
        loop.sendAllBreakPointToEmulator();
        loop.startEmulation();
        host.setConfigured();
    }
    // Waits for the next event; its name, reason and the top frame's line.
    replaytest::RecordedEvent next() {
        const size_t want = ++seen;
        if (!host.waitForEvents(want)) return {"timeout", "", "", ""};
        return host.events()[want - 1];
    }
    int stoppedLine() {
        auto state = loop.lockState();
        return loop.getTopFrames().empty() ? -1 : loop.getTopFrames()[0].line;
    }
    // Posts a command, then expects a stop at line (or the end for -1).
    void expect(void (ReplayDebugEventLoop::*command)(), int line, const char* reason = "step") {
        if (command != nullptr) (loop.*command)();
        const auto event = next();
        if (line < 0) {
            EXPECT_EQ(event.name, "terminated");
            return;
        }
        ASSERT_EQ(event.name, "stopped");
        EXPECT_EQ(event.reason, reason);
        EXPECT_EQ(event.threadId, "1");
        EXPECT_EQ(event.text, "");
        EXPECT_EQ(stoppedLine(), line);
    }
    void expectNoMoreEvents() {
        EXPECT_FALSE(host.waitForEvents(seen + 1, std::chrono::milliseconds(200)));
    }

    FakeReplayHost host;
    ReplayDebugEventLoop loop;
    size_t seen = 0;
};

using Command = void (ReplayDebugEventLoop::*)();
constexpr Command kNone = nullptr;
constexpr Command kContinue = &ReplayDebugEventLoop::UIContinue;
constexpr Command kStepOver = &ReplayDebugEventLoop::UIStepOver;
constexpr Command kStepInto = &ReplayDebugEventLoop::UIStepInto;
constexpr Command kStepOut = &ReplayDebugEventLoop::UIStepOut;

struct Exchange {
    Command command;
    int line;  // -1: terminated
};

struct ScenarioCase {
    const char* what;
    const std::vector<Moment>* moments;
    std::vector<Breakpoint> breakpoints;
    std::vector<Exchange> exchanges;
};

TEST(EventLoopThread, Scenarios) {
    const ScenarioCase cases[] = {
        {"no breakpoints run to terminated without a stop", &kNested, {}, {{kNone, -1}}},
        {"the first report never stops; a breakpoint stops; resuming goes on",
         &kNested, {{"A", "a.qx", 21}}, {{kNone, 21}, {kContinue, -1}}},
        {"step over a call", &kNested, {{"MAIN", "main.qx", 11}},
         {{kNone, 11}, {kStepOver, 12}, {kStepOver, 13}, {kStepOver, -1}}},
        {"step over at a function's last moment", &kNested, {{"B", "b.qx", 31}},
         {{kNone, 31}, {kStepOver, 22}}},
        {"step into", &kNested, {{"MAIN", "main.qx", 11}}, {{kNone, 11}, {kStepInto, 20}}},
        {"step over past a return that drops two levels", &kDoubleReturn,
         {{"A", "a.qx", 21}}, {{kNone, 21}, {kStepOver, 11}}},
        {"step out of a call two levels deep", &kNested, {{"B", "b.qx", 30}},
         {{kNone, 30}, {kStepOut, 22}, {kStepOut, 12}}},
        {"step out of the outermost function", &kNested, {{"MAIN", "main.qx", 10}},
         {{kNone, 10}, {kStepOut, -1}}},
        {"breakpoints on never-executed lines are refused", &kNested,
         {{"MAIN", "main.qx", 14}, {"A", "a.qx", 99}}, {{kNone, -1}}},
    };
    for (const ScenarioCase& c : cases) {
        SCOPED_TRACE(c.what);
        Replay replay(replaytest::buildRecording(*c.moments), kAllSources, c.breakpoints);
        replay.configure();
        for (const Exchange& e : c.exchanges) replay.expect(e.command, e.line);
        replay.expectNoMoreEvents();
    }
}

TEST(EventLoopThread, ConsecutiveMomentsOnOneBreakpointLineEachStop) {
    const std::vector<Moment> moments = {{"LOOP.QX", "MAIN", 5, 0}, {"LOOP.QX", "MAIN", 6, 0},
                                         {"LOOP.QX", "MAIN", 6, 0}, {"LOOP.QX", "MAIN", 7, 0}};
    Replay replay(replaytest::buildRecording(moments), kAllSources, {{"LOOP", "loop.qx", 6}});
    replay.configure();
    replay.expect(kNone, 6);
    replay.expect(kContinue, 6);
    replay.expect(kContinue, -1);
}

TEST(EventLoopThread, ABreakpointRemovedAfterConfigurationNoLongerStops) {
    Replay replay(replaytest::buildRecording(kNested), kAllSources, {});
    replay.loop.setBreakPoints("MAIN", "main.qx", "/workspace/src/main.qx", {{11, ""}, {12, ""}});
    replay.configure();
    replay.expect(kNone, 11);
    // Removing 12 and adding 13 after configuration: neither stops a continue.
    replay.loop.setBreakPoints("MAIN", "main.qx", "/workspace/src/main.qx", {{13, ""}});
    replay.expect(kContinue, -1);
}

TEST(EventLoopThread, ASourceMissingFromTheWorkspaceIsSteppedOver) {
    // The breakpoint lies in b.qx, which the workspace lacks: the replay steps
    // over from there and stops at the next moment of a known source.
    Replay replay(replaytest::buildRecording(kNested), {"MAIN.QX"}, {{"B", "b.qx", 30}});
    replay.configure();
    replay.expect(kNone, 12);
    replay.expect(kStepInto, 13);
}

TEST(EventLoopThread, PauseBeforeTheFirstMomentStopsAtTheFirstKnownSource) {
    Replay replay(replaytest::buildRecording(kNested), {"A.QX"}, {});
    replay.loop.sendAllBreakPointToEmulator();
    replay.loop.startEmulation();
    ASSERT_TRUE(replay.loop.UIPause());
    replay.host.setConfigured();
    replay.expect(kNone, 20, "pause");
    replay.expect(kContinue, -1);
}

TEST(EventLoopThread, PauseDuringALongContinue) {
    const int count = 100000;
    Replay replay(replaytest::buildLongRecording(count), kAllSources, {{"LONG", "long.qx", 1}});
    replay.configure();
    replay.expect(kNone, 1);
    replay.loop.UIContinue();
    ASSERT_TRUE(replay.loop.UIPause());
    const auto event = replay.next();
    ASSERT_EQ(event.name, "stopped");
    EXPECT_EQ(event.reason, "pause");
    const int line = replay.stoppedLine();
    EXPECT_GT(line, 1);
    EXPECT_LT(line, count);
    // Resuming clears the pause: the replay runs to its end.
    replay.expect(kContinue, -1);
}

TEST(EventLoopThread, PauseIsIgnoredWhileStoppedAndAfterTheEnd) {
    Replay replay(replaytest::buildRecording(kNested), kAllSources, {{"A", "a.qx", 20}});
    replay.configure();
    replay.expect(kNone, 20);
    EXPECT_FALSE(replay.loop.UIPause());
    replay.expect(kContinue, -1);
    EXPECT_FALSE(replay.loop.UIPause());
    EXPECT_TRUE(replay.loop.hasEnded());
    replay.expectNoMoreEvents();
}

TEST(EventLoopThread, AFailureInTheReplayThreadEndsTheReplay) {
    class FailingHost : public FakeReplayHost {
    public:
        using FakeReplayHost::FakeReplayHost;
        FileCache getFileInfo(std::string sourceName, bool useCache) override {
            if (sourceName == "B.QX") throw std::runtime_error("workspace unreadable");
            return FakeReplayHost::getFileInfo(sourceName, useCache);
        }
    };
    FailingHost host(kAllSources);
    ReplayDebugEventLoop loop(replaytest::buildRecording(kNested), "1", &host);
    loop.setBreakPoints("B", "b.qx", "/workspace/src/b.qx", {{30, ""}});
    loop.sendAllBreakPointToEmulator();
    loop.startEmulation();
    host.setConfigured();
    ASSERT_TRUE(host.waitForEvents(1));
    EXPECT_EQ(host.events()[0].name, "terminated");
    EXPECT_TRUE(loop.hasEnded());
}

TEST(EventLoopThread, ShutdownInTheMiddleOfAContinueJoinsPromptly) {
    auto replay = std::make_unique<Replay>(replaytest::buildLongRecording(100000), kAllSources,
                                           std::vector<Breakpoint>{{"LONG", "long.qx", 1}});
    replay->configure();
    replay->expect(kNone, 1);
    replay->loop.UIContinue();
    auto done = std::async(std::launch::async, [&] { replay->loop.shutdown(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The walk may reach the end first (then it reported it); a shutdown
    // that stops it midway reports nothing more.
    if (!replay->loop.getEmulator().hasTimelineEnded()) {
        EXPECT_EQ(replay->host.eventCount(), 1u) << "no terminated event at shutdown";
    }
    replay.reset();  // a second shutdown, from the destructor, does nothing
}

TEST(EventLoopThread, ShutdownWhileWaitingForConfigurationOrACommand) {
    {
        Replay replay(replaytest::buildRecording(kNested), kAllSources, {});
        replay.loop.startEmulation();  // never configured
        auto done = std::async(std::launch::async, [&] { replay.loop.shutdown(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    {
        Replay replay(replaytest::buildRecording(kNested), kAllSources, {{"A", "a.qx", 20}});
        replay.configure();
        replay.expect(kNone, 20);
        auto done = std::async(std::launch::async, [&] { replay.loop.shutdown(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(replay.host.eventCount(), 1u);
    }
}

}  // namespace
}  // namespace brisel::debug
