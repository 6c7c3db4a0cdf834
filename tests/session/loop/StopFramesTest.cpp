// The frames a time-travel stop lists, stop after stop in a recursion:
// whichever stop came before (deeper, shallower, a caller of this one or
// the innermost frame of the last), each stop lists its own chain of
// callers, and each caller shows its locals as they stood at its moment
// while the innermost frame shows the current ones. Every wait has a
// timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "session/SessionEvents.h"
#include "session/loop/ReplayDebugEventLoop.h"
#include "tests/support/ReplayFixture.h"
#include "tests/support/TempDir.h"

namespace brisel::debug {
namespace {

using namespace std::chrono_literals;
using Command = ReplayDebugEventLoop::Command;

// MAIN calls R, which calls itself twice; each activation sets N to its
// depth on its first line (20), calls on line 21 and returns from line 22.
const std::vector<replaytest::Moment> kRecursion = {
    {"MAIN.QX", "MAIN", 10, 0}, {"MAIN.QX", "MAIN", 11, 0}, {"R.QX", "R", 20, 1},
    {"R.QX", "R", 21, 1},       {"R.QX", "R", 20, 2},       {"R.QX", "R", 21, 2},
    {"R.QX", "R", 20, 3},       {"R.QX", "R", 22, 3},       {"R.QX", "R", 22, 2},
    {"R.QX", "R", 22, 1},       {"MAIN.QX", "MAIN", 12, 0},
};
const std::vector<replaytest::VariableChange> kDepths = {
    {3, "N", "1"}, {5, "N", "2"}, {7, "N", "3"}};

class Stops : public ReplayEvents {
  public:
    void stopped(const StopReport&) override { add(); }
    void terminated() override { add(); }
    bool next(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, timeout, [&] { return count > 0; })) return false;
        --count;
        return true;
    }

  private:
    void add() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
        }
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
};

// A frame as the stop lists it: its line and the N it shows.
struct Shown {
    int line;
    std::string n;
    bool operator==(const Shown& other) const { return line == other.line && n == other.n; }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{" << shown.line << ", N=" << shown.n << "}";
}

std::vector<Shown> shownFrames(ReplayDebugEventLoop& loop) {
    const auto state = loop.lockState();
    std::vector<Shown> shown;
    for (const PublishedFrame& frame : loop.publishedStop().frames) {
        const auto n = frame.frame->symbolInFrame("N");
        shown.push_back({frame.frame->getLine(), n ? n->getValue() : "none"});
    }
    return shown;
}

TEST(StopFrames, EachStopListsItsOwnCallersWhateverStopCameBefore) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    testsupport::writeFile(workspace + "/main.qx", "");
    testsupport::writeFile(workspace + "/r.qx", "");
    ReplaySettings settings;
    settings.databasePath = replaytest::buildRecording(kRecursion, kDepths);
    settings.executionId = "1";
    settings.timeTravel = true;
    Stops stops;
    ReplayDebugEventLoop loop(settings, std::make_shared<WorkspaceFiles>(workspace, ""), stops);
    loop.start();
    loop.configure({Command::Entry, orvreplay::kBeforeFirstMoment});
    ASSERT_TRUE(stops.next());

    const auto at = [](orvreplay::Moment position) {
        return orvreplay::ReplayCommand{Command::Goto, position - 1};
    };
    const auto command = [](Command kind) {
        return orvreplay::ReplayCommand{kind, orvreplay::kBeforeFirstMoment};
    };
    const struct Step {
        const char* label;
        orvreplay::ReplayCommand command;
        std::vector<Shown> frames;  // innermost first
    } steps[] = {
        {"the deepest call", at(8), {{22, "3"}, {21, "2"}, {21, "1"}, {11, "none"}}},
        {"back to its first line",
         command(Command::StepBack),
         {{20, "3"}, {21, "2"}, {21, "1"}, {11, "none"}}},
        // The innermost frame of the stop before is no caller here.
        {"back into the caller", command(Command::StepBack), {{21, "2"}, {21, "1"}, {11, "none"}}},
        {"in again: the last innermost frame is now a caller",
         command(Command::StepIn),
         {{20, "3"}, {21, "2"}, {21, "1"}, {11, "none"}}},
        {"out two levels", at(10), {{22, "3"}, {11, "none"}}},
        {"in from the top", at(5), {{20, "2"}, {21, "1"}, {11, "none"}}},
        {"a caller of the stop before", at(4), {{21, "1"}, {11, "none"}}},
        {"the main frame alone", at(11), {{12, "none"}}},
        {"deep again", at(7), {{20, "3"}, {21, "2"}, {21, "1"}, {11, "none"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        loop.post(step.command);
        ASSERT_TRUE(stops.next());
        EXPECT_EQ(shownFrames(loop), step.frames);
    }
    loop.shutdown();
}

}  // namespace
}  // namespace brisel::debug
