// Conditions and hit counts through the time-travel event loop on a long
// recording: the replay thread finds the hits as the searches say, moves
// there (through checkpoints when they lie on the way), and the stop shows
// the values of that moment. Every wait has a timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "session/SessionEvents.h"
#include "session/loop/ReplayDebugEventLoop.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace brisel::debug {
namespace {

using namespace std::chrono_literals;
using Command = ReplayDebugEventLoop::Command;

// The steps below stop as late as N = 17999, so a smaller count would remove hits they expect.
constexpr int kMoments = 20000;

// LONG.QX, function MAIN: moment i (from 1) runs line 1 + i % 2 and sets N
// to i.
std::string countingRecording() {
    const std::string path = testsupport::testTmpDir() + "/counting.rpl";
    // A WITH clause belongs to a single statement, so this prefix is repeated before each bulk
    // insert. It yields 1 to 20000: row 19999 still passes i < 20000 and adds the last one.
    const std::string rows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kMoments) + ")\n";
    testsupport::buildDatabase(
        path, testsupport::recordingSchemaSql() + "BEGIN;\n" +
                  "INSERT INTO SOURCE VALUES (1, 'LONG.QX', '');\n"
                  "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
                  "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'N', 0);\n" +
                  rows + "INSERT INTO STACK_MOMENT SELECT i, 1, 1 + i % 2, 1, i, i FROM n;\n" +
                  rows + "INSERT INTO VARIABLE_VALUE SELECT i, 'Numeric', i FROM n;\n" + rows +
                  "INSERT INTO VARIABLEMOMENTENTITY SELECT i, 1, i, i, i, 0 FROM n;\n"
                  "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\nCOMMIT;\n");
    return path;
}

// Carries stop reasons to the test thread: add queues a word under the mutex and next takes the
// oldest. A stop reported before next is called stays queued, so posting a command first and
// waiting afterwards loses nothing.
class Stops : public ReplayEvents {
  public:
    void stopped(const StopReport& report) override { add(stoppedWordsOf(report, true).reason); }
    void terminated() override { add("terminated"); }
    std::string next(std::chrono::milliseconds timeout = 30s) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is also tested before the first wait, so an earlier notification is not
        // missed. The word "timeout" equals no expected reason, so the test fails instead of
        // hanging.
        if (!arrived.wait_for(lock, timeout, [&] { return !reasons.empty(); })) return "timeout";
        const std::string reason = reasons.front();
        reasons.erase(reasons.begin());
        return reason;
    }

  private:
    void add(const std::string& reason) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reasons.push_back(reason);
        }
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> reasons;
};

TEST(TravelBreakpoints, TheReplayThreadStopsAtTheHitsAndShowsTheirValues) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    testsupport::writeFile(workspace + "/long.qx", "");
    ReplaySettings settings;
    settings.databasePath = countingRecording();
    settings.executionId = "1";
    settings.timeTravel = true;
    Stops stops;
    ReplayDebugEventLoop loop(settings, std::make_shared<WorkspaceFiles>(workspace, ""), stops);
    const auto setBreakpoint = [&](const std::string& condition, const std::string& hitCondition) {
        LineBreakpoint breakpoint{condition, 1, hitCondition, ""};
        loop.breakpoints().setBreakpoints(
            "LONG", "long.qx", workspace + "/long.qx",
            std::vector<std::pair<int, LineBreakpoint>>{{2, breakpoint}});
    };
    const auto shownN = [&] {
        // Held until the lambda returns, so the evaluation and the read of its value happen under
        // one lock.
        const auto state = loop.lockState();
        const auto symbol = loop.emulator().evalExpression("N");
        return symbol ? symbol->getValue() : "NIL";
    };
    loop.start();
    ASSERT_TRUE(loop.loadedTimeline());
    setBreakpoint("N = 15001", "");
    loop.configure({Command::Continue, orvreplay::kBeforeFirstMoment});
    ASSERT_EQ(stops.next(), "breakpoint");
    EXPECT_EQ(shownN(), "15001");
    // N > 10000 holds at the odd N from 10001: its 1000th, 2000th, ... hits
    // are N = 11999, 13999, 15999, 17999, 19999.
    setBreakpoint("N > 10000", "%1000");
    // Hit k is at N = 9999 + 2k, so 15001 is hit 2501 and the next multiple of 1000 is hit 3000,
    // at 15999. Counting afresh from 15001 would not stop there, as only 499 hits follow it up to
    // 15999. The way back from 15999 to 13999 passes 15001, so the first condition must be gone by
    // then.
    const struct Step {
        Command command;
        const char* shown;
    } steps[] = {
        {Command::Continue, "15999"},        {Command::Continue, "17999"},
        {Command::ReverseContinue, "15999"}, {Command::ReverseContinue, "13999"},
        {Command::ReverseContinue, "11999"}, {Command::Continue, "13999"},
    };
    for (const Step& step : steps) {
        loop.post(step.command);
        ASSERT_EQ(stops.next(), "breakpoint") << step.shown;
        EXPECT_EQ(shownN(), step.shown);
    }
    loop.shutdown();
}

}  // namespace
}  // namespace brisel::debug
