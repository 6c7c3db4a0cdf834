// The event loop with its real replay thread: where each command stops and
// what the editor is told, breakpoints changed while stopped, sources the
// workspace lacks, pause, commands posted faster than the replay stops,
// failures and shutdown. Every wait has a timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "session/SessionEvents.h"
#include "session/loop/ReplayDebugEventLoop.h"
#include "tests/support/ReplayFixture.h"
#include "tests/support/TempDir.h"

namespace brisel::debug {
namespace {

using namespace std::chrono_literals;
using replaytest::Moment;
using Command = ReplayDebugEventLoop::Command;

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

const std::set<std::string> kAllSources = {"main.qx", "a.qx", "b.qx", "loop.qx", "long.qx"};

struct Event {
    std::string name;  // "stopped" or "terminated"
    std::string reason;
};

// Records the events of the replay thread for the test to wait on.
class RecordedEvents : public ReplayEvents {
  public:
    void stopped(const StopReport& report) override {
        add({"stopped", stoppedWordsOf(report, false).reason});
    }
    void terminated() override { add({"terminated", ""}); }

    // The index-th event (from 0), or a "timeout" event.
    Event waitFor(size_t index, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, timeout, [&] { return events.size() > index; }))
            return {"timeout", ""};
        return events[index];
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }

  private:
    void add(Event event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::move(event));
        }
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;
};

struct Breakpoint {
    std::string key;  // upper-case stem, as the session registers it
    std::string fileName;
    int line;
};

// One replay: a recording, a workspace holding some of its sources, the
// event loop, and helpers that post a command and wait for what it leads to.
class Replay {
  public:
    Replay(const std::string& recording, const std::set<std::string>& sources,
           const std::vector<Breakpoint>& breakpoints)
        : workspace(testsupport::makeTempDir(testsupport::testTmpDir(), "ws")),
          loop(settings(recording), std::make_shared<WorkspaceFiles>(workspace, ""), events) {
        for (const std::string& file : sources) testsupport::writeFile(workspace + "/" + file, "");
        for (const Breakpoint& b : breakpoints) set(b.key, b.fileName, {b.line});
    }
    static ReplaySettings settings(const std::string& recording) {
        ReplaySettings s;
        s.databasePath = recording;
        s.executionId = "1";
        return s;
    }
    void set(const std::string& key, const std::string& fileName, const std::vector<int>& lines) {
        std::vector<std::pair<int, std::string>> entries;
        for (int line : lines) entries.emplace_back(line, "");
        loop.breakpoints().setBreakpoints(key, fileName, workspace + "/" + fileName, entries);
    }
    int stoppedLine() {
        const auto state = loop.lockState();
        const PublishedStop& stop = loop.publishedStop();
        return stop.frames.empty() ? -1 : stop.frames.front().frame->getLine();
    }
    // Posts a command (none: the first run), then expects a stop at the line
    // (or the end for -1).
    void expect(const Command* command, int line, const char* reason = "step") {
        if (command == nullptr && seen == 0) startRun();
        if (command != nullptr) loop.post(*command);
        const Event event = events.waitFor(seen++);
        if (line < 0) {
            EXPECT_EQ(event.name, "terminated");
            return;
        }
        ASSERT_EQ(event.name, "stopped");
        EXPECT_EQ(event.reason, reason);
        EXPECT_EQ(stoppedLine(), line);
    }
    void expectNoMoreEvents() { EXPECT_EQ(events.waitFor(seen, 200ms).name, "timeout"); }
    // configurationDone: the first run goes to the first breakpoint.
    void startRun() {
        loop.start();
        loop.configure({Command::Continue, orvreplay::kBeforeFirstMoment});
    }

    std::string workspace;
    RecordedEvents events;
    ReplayDebugEventLoop loop;
    size_t seen = 0;
};

const Command kContinue = Command::Continue;
const Command kNext = Command::Next;
const Command kStepIn = Command::StepIn;
const Command kStepOut = Command::StepOut;
const Command* const kFirstRun = nullptr;

struct Exchange {
    const Command* command;
    int line;  // -1: terminated
};

TEST(EventLoop, CommandsStopWhereTheirRulesSay) {
    const struct {
        const char* what;
        const std::vector<Moment>* moments;
        std::vector<Breakpoint> breakpoints;
        std::vector<Exchange> exchanges;
    } cases[] = {
        {"no breakpoints run to terminated without a stop", &kNested, {}, {{kFirstRun, -1}}},
        {"a breakpoint stops; resuming goes on",
         &kNested,
         {{"A", "a.qx", 21}},
         {{kFirstRun, 21}, {&kContinue, -1}}},
        {"step over a call",
         &kNested,
         {{"MAIN", "main.qx", 11}},
         {{kFirstRun, 11}, {&kNext, 12}, {&kNext, 13}, {&kNext, -1}}},
        {"step over at a function's last moment",
         &kNested,
         {{"B", "b.qx", 31}},
         {{kFirstRun, 31}, {&kNext, 22}}},
        {"step into", &kNested, {{"MAIN", "main.qx", 11}}, {{kFirstRun, 11}, {&kStepIn, 20}}},
        {"step over past a return that drops two levels",
         &kDoubleReturn,
         {{"A", "a.qx", 21}},
         {{kFirstRun, 21}, {&kNext, 11}}},
        {"step out of a call two levels deep",
         &kNested,
         {{"B", "b.qx", 30}},
         {{kFirstRun, 30}, {&kStepOut, 22}, {&kStepOut, 12}}},
        {"step out of the outermost function",
         &kNested,
         {{"MAIN", "main.qx", 10}},
         {{kFirstRun, 10}, {&kStepOut, -1}}},
        {"breakpoints on never-executed lines never stop",
         &kNested,
         {{"MAIN", "main.qx", 14}, {"A", "a.qx", 99}},
         {{kFirstRun, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Replay replay(replaytest::buildRecording(*c.moments), kAllSources, c.breakpoints);
        for (const Exchange& e : c.exchanges) replay.expect(e.command, e.line);
        replay.expectNoMoreEvents();
    }
}

TEST(EventLoop, ConsecutiveMomentsOnOneBreakpointLineEachStop) {
    const std::vector<Moment> moments = {{"LOOP.QX", "MAIN", 5, 0},
                                         {"LOOP.QX", "MAIN", 6, 0},
                                         {"LOOP.QX", "MAIN", 6, 0},
                                         {"LOOP.QX", "MAIN", 7, 0}};
    Replay replay(replaytest::buildRecording(moments), kAllSources, {{"LOOP", "loop.qx", 6}});
    replay.expect(kFirstRun, 6);
    replay.expect(&kContinue, 6);
    replay.expect(&kContinue, -1);
}

// Breakpoints are consulted live: set or removed while stopped, they count
// for the next command.
TEST(EventLoop, BreakpointsChangedWhileStoppedTakeEffectAtOnce) {
    Replay replay(replaytest::buildRecording(kNested), kAllSources, {});
    replay.set("MAIN", "main.qx", {11, 12});
    replay.expect(kFirstRun, 11);
    replay.set("MAIN", "main.qx", {13});  // 12 removed, 13 added
    replay.set("A", "a.qx", {22});
    replay.expect(&kContinue, 22);
    replay.expect(&kContinue, 13);
    replay.expect(&kContinue, -1);
}

TEST(EventLoop, ASourceMissingFromTheWorkspaceIsSteppedOver) {
    // The breakpoint lies in b.qx, which the workspace lacks: the replay steps
    // over from there and stops at the next moment of a known source.
    Replay replay(replaytest::buildRecording(kNested), {"main.qx"}, {{"B", "b.qx", 30}});
    replay.expect(kFirstRun, 12);
    replay.expect(&kStepIn, 13);
}

TEST(EventLoop, PauseBeforeTheFirstMomentStopsAtTheFirstKnownSource) {
    Replay replay(replaytest::buildRecording(kNested), {"a.qx"}, {});
    replay.startRun();
    ++replay.seen;
    ASSERT_TRUE(replay.loop.pause());
    const Event event = replay.events.waitFor(0);
    // The pause may come after the whole run: then the replay has ended.
    if (event.name == "stopped") {
        EXPECT_EQ(event.reason, "pause");
        EXPECT_EQ(replay.stoppedLine(), 20);
        replay.expect(&kContinue, -1);
    } else {
        EXPECT_EQ(event.name, "terminated");
    }
}

TEST(EventLoop, PauseDuringALongContinue) {
    const int count = 100000;
    Replay replay(replaytest::buildLongRecording(count), kAllSources, {{"LONG", "long.qx", 1}});
    replay.expect(kFirstRun, 1);
    replay.loop.post(kContinue);
    ASSERT_TRUE(replay.loop.pause());
    const Event event = replay.events.waitFor(replay.seen++);
    if (event.name == "stopped") {
        EXPECT_EQ(event.reason, "pause");
        const int line = replay.stoppedLine();
        EXPECT_GT(line, 1);
        EXPECT_LT(line, count);
        // Resuming clears the pause: the replay runs to its end.
        replay.expect(&kContinue, -1);
    } else {
        EXPECT_EQ(event.name, "terminated");  // the run ended before the pause
    }
}

TEST(EventLoop, PauseIsIgnoredWhileStoppedAndAfterTheEnd) {
    Replay replay(replaytest::buildRecording(kNested), kAllSources, {{"A", "a.qx", 20}});
    replay.expect(kFirstRun, 20);
    EXPECT_FALSE(replay.loop.pause());
    replay.expect(&kContinue, -1);
    EXPECT_FALSE(replay.loop.pause());
    EXPECT_TRUE(replay.loop.hasEnded());
    // Commands after the end move nothing and tell nothing.
    replay.loop.post(kNext);
    replay.expectNoMoreEvents();
}

// Commands posted without waiting for the stops before them: each one runs,
// in order, and leads to exactly one stop. (The thread sanitizer build runs
// this against the replay thread deciding its stops.)
TEST(EventLoop, CommandsPostedWhileTheReplayDecidesAreNeverLost) {
    std::vector<Moment> moments;
    for (int line = 1; line <= 60; ++line) moments.push_back({"LOOP.QX", "MAIN", line, 0});
    Replay replay(replaytest::buildRecording(moments), kAllSources, {{"LOOP", "loop.qx", 1}});
    replay.expect(kFirstRun, 1);
    constexpr int kSteps = 40;
    for (int i = 0; i < kSteps; ++i) replay.loop.post(i % 2 == 0 ? kStepIn : kNext);
    for (int i = 0; i < kSteps; ++i) {
        const Event event = replay.events.waitFor(replay.seen++);
        ASSERT_EQ(event.name, "stopped") << i;
    }
    EXPECT_EQ(replay.stoppedLine(), 1 + kSteps);
    replay.expectNoMoreEvents();
}

TEST(EventLoop, AFailureInTheReplayThreadEndsTheReplay) {
    class FailingEvents : public RecordedEvents {
      public:
        void stopped(const StopReport&) override { throw std::runtime_error("editor gone"); }
    };
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    testsupport::writeFile(workspace + "/b.qx", "");
    FailingEvents events;
    ReplayDebugEventLoop loop(Replay::settings(replaytest::buildRecording(kNested)),
                              std::make_shared<WorkspaceFiles>(workspace, ""), events);
    loop.breakpoints().setBreakpoints("B", "b.qx", workspace + "/b.qx",
                                      std::vector<std::pair<int, std::string>>{{30, ""}});
    loop.start();
    loop.configure({Command::Continue, orvreplay::kBeforeFirstMoment});
    EXPECT_EQ(events.waitFor(0).name, "terminated");
    EXPECT_TRUE(loop.hasEnded());
}

TEST(EventLoop, ShutdownInTheMiddleOfAContinueJoinsPromptly) {
    auto replay = std::make_unique<Replay>(replaytest::buildLongRecording(100000), kAllSources,
                                           std::vector<Breakpoint>{{"LONG", "long.qx", 1}});
    replay->expect(kFirstRun, 1);
    replay->loop.post(kContinue);
    auto done = std::async(std::launch::async, [&] { replay->loop.shutdown(); });
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    // The walk may reach the end first (then it reported it); a shutdown
    // that stops it midway reports nothing more.
    if (!replay->loop.hasEnded()) {
        EXPECT_EQ(replay->events.count(), 1u);
    }
    replay.reset();  // a second shutdown, from the destructor, does nothing
}

TEST(EventLoop, ShutdownBeforeTheStartOrWhileWaitingForACommand) {
    {
        Replay replay(replaytest::buildRecording(kNested), kAllSources, {});
        auto done = std::async(std::launch::async, [&] { replay.loop.shutdown(); });
        ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(replay.events.count(), 0u);
    }
    {
        Replay replay(replaytest::buildRecording(kNested), kAllSources, {{"A", "a.qx", 20}});
        replay.expect(kFirstRun, 20);
        auto done = std::async(std::launch::async, [&] { replay.loop.shutdown(); });
        ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(replay.events.count(), 1u);
    }
}

}  // namespace
}  // namespace brisel::debug
