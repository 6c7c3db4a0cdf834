// Recordings shared between event loops: a second replay of the same file
// and execution takes the first one's timeline and replays it as its own; a
// different execution, or a file written again in between, is loaded anew.
// The shelf stays small whatever it is shown. Every wait has a timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/LoadedRecordings.h"
#include "session/ReplayDebugEventLoop.h"
#include "tests/support/Recording.h"
#include "tests/support/ReplayFixture.h"
#include "tests/support/TempDir.h"

namespace brisel::debug {
namespace {

using namespace std::chrono_literals;
using replaytest::Moment;

const std::vector<Moment> kCalls = {
    {"MAIN.QX", "MAIN", 10, 0}, {"A.QX", "A", 20, 1},       {"A.QX", "A", 21, 1},
    {"MAIN.QX", "MAIN", 11, 0}, {"MAIN.QX", "MAIN", 12, 0},
};

// Waits for the first stop or end of a replay.
class FirstEvent : public ReplayEvents {
  public:
    void stopped(const StopReport&) override { add("stopped"); }
    void terminated() override { add("terminated"); }
    std::string wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before the wait, so an event that came earlier is not missed.
        // After ten seconds without one the name is still empty and "timeout" is returned.
        arrived.wait_for(lock, 10s, [&] { return !name.empty(); });
        return name.empty() ? "timeout" : name;
    }

  private:
    void add(const char* event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the first event counts: a terminated that follows a stop does not replace it.
            if (name.empty()) name = event;
        }
        // Notified after the lock is given up, so the woken thread can take it at once.
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::string name;
};

// What is left of a replay once its loop is gone. The shared pointer keeps the timeline alive, so
// two of them can be compared by address; line stays -1 when no frame was published.
struct FirstStop {
    std::shared_ptr<const orvreplay::Timeline> timeline;
    std::string event;
    int line = -1;
};

// Replays the recording's execution to the breakpoint on line 20 of a.qx.
FirstStop replayToTheBreakpoint(const std::string& recording, const std::string& executionId,
                                const std::shared_ptr<LoadedRecordings>& shelf) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    testsupport::writeFile(workspace + "/a.qx", "");
    ReplaySettings settings;
    settings.databasePath = recording;
    settings.executionId = executionId;
    settings.loadedRecordings = shelf;
    // Declared before the loop, which is given a reference to it and so must go first.
    FirstEvent events;
    ReplayDebugEventLoop loop(settings, std::make_shared<WorkspaceFiles>(workspace, ""), events);
    loop.breakpoints().setBreakpoints("A", "a.qx", workspace + "/a.qx",
                                      std::vector<std::pair<int, std::string>>{{20, ""}});
    loop.start();
    loop.configure({ReplayDebugEventLoop::Command::Continue, orvreplay::kBeforeFirstMoment});
    FirstStop stop;
    stop.event = events.wait();
    stop.timeline = loop.loadedTimeline();
    // The published stop is read under this lock. It is declared after the loop, so it is released
    // before the loop is destroyed.
    const auto state = loop.lockState();
    if (!loop.publishedStop().frames.empty())
        stop.line = loop.publishedStop().frames.front().frame->getLine();
    return stop;
}

TEST(LoadedRecordings, ASecondReplayOfTheSameRecordingSharesItsTimeline) {
    struct Case {
        const char* name;
        const char* secondExecution;
        bool writtenAgain;  // the file is written again, one moment longer, in between
        bool shared;
    };
    const Case cases[] = {
        {"the same recording and execution", "1", false, true},
        {"another execution of the file", "2", false, false},
        {"the file written again", "1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recording = replaytest::buildRecording(kCalls);
        const auto shelf = std::make_shared<LoadedRecordings>();
        const FirstStop first = replayToTheBreakpoint(recording, "1", shelf);
        ASSERT_EQ(first.event, "stopped");
        EXPECT_EQ(first.line, 20);
        std::vector<Moment> longer = kCalls;
        longer.push_back({"MAIN.QX", "MAIN", 13, 0});
        // Same path, new content: the shelf has to notice that the file changed and not go by its
        // name alone.
        if (c.writtenAgain) testsupport::buildDatabase(recording, replaytest::recordingSql(longer));
        const FirstStop second = replayToTheBreakpoint(recording, c.secondExecution, shelf);
        ASSERT_TRUE(second.timeline);
        // Compares addresses, not contents: shared means the very same object. The first timeline
        // is still held here, so its address cannot have been used again.
        EXPECT_EQ(second.timeline == first.timeline, c.shared);
        if (c.writtenAgain) {
            // Six moments instead of five prove that the new content was read.
            EXPECT_EQ(static_cast<std::size_t>(second.timeline->size()), longer.size());
        }
        // A shared timeline replays as a loaded one; the missing execution has no moment.
        const bool exists = std::string(c.secondExecution) == "1";
        EXPECT_EQ(second.event, exists ? "stopped" : "terminated");
        if (exists) {
            EXPECT_EQ(second.line, 20);
        }
    }
}

TEST(LoadedRecordings, KeepsAFewRecordingsAndNeverAFileItCannotRead) {
    LoadedRecordings shelf;
    // The emulator ends with the call; the timeline lives on through its shared pointer.
    const auto load = [](const std::string& path) {
        orvreplay::ReplayHalvornEmulator emulator(path, "1");
        emulator.loadDbToMem();
        return orvreplay::RecordingLoad{emulator.sharedTimeline(), emulator.loadPath(), ""};
    };
    std::vector<std::string> recordings;
    // Six recordings are more than the shelf keeps. Each gets a directory of its own, because the
    // file name is the same and the path tells them apart.
    for (int i = 0; i < 6; ++i) {
        recordings.push_back(testsupport::makeTempDir(testsupport::testTmpDir(), "rec") +
                             "/tmp.rpl");
        testsupport::buildDatabase(recordings.back(), replaytest::recordingSql(kCalls));
        shelf.keep(recordings.back(), "1", load(recordings.back()));
    }
    EXPECT_FALSE(shelf.find(recordings.front(), "1")) << "the oldest is forgotten";
    EXPECT_TRUE(shelf.find(recordings.back(), "1"));
    EXPECT_FALSE(shelf.find(recordings.back(), "2"));
    const std::string missing = testsupport::testTmpDir() + "/no-such-recording.rpl";
    // The load itself is a good one, so the missing file is the only reason not to keep it.
    shelf.keep(missing, "1", load(recordings.back()));
    EXPECT_FALSE(shelf.find(missing, "1"));
}

}  // namespace
}  // namespace brisel::debug
