// Recordings shared between event loops: a second replay of the same file
// and execution takes the first one's timeline and replays it as its own; a
// different execution, or a file written again in between, is loaded anew.
// The shelf stays small whatever it is shown. A time-travel replay of a
// shared timeline takes the checkpoints and the index of value changes an
// earlier one made, once whole. Every wait has a timeout.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replay/engine/LoadedRecordings.h"
#include "session/loop/ReplayDebugEventLoop.h"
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
        // The predicate covers an event that arrived before the wait began. The returned flag is
        // not needed, because a timeout leaves name empty and the next line, still under the lock,
        // checks that.
        arrived.wait_for(lock, 10s, [&] { return !name.empty(); });
        return name.empty() ? "timeout" : name;
    }

  private:
    void add(const char* event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The first event wins: a later "terminated" must not replace the "stopped" a test is
            // about to read.
            if (name.empty()) name = event;
        }
        arrived.notify_all();
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::string name;
};

struct FirstStop {
    // Holding the timeline keeps it alive after its loop is destroyed, so a later timeline cannot
    // reuse its address and pass for the same one.
    std::shared_ptr<const orvreplay::Timeline> timeline;
    std::string event;
    // Stays -1 when the published stop has no frames.
    int line = -1;
};

// Replays the recording's execution to the breakpoint on line 20 of a.qx.
FirstStop replayToTheBreakpoint(const std::string& recording, const std::string& executionId,
                                const std::shared_ptr<LoadedRecordings>& shelf) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    // The file is empty because its presence is what counts: the replay steps over moments whose
    // source the workspace lacks.
    testsupport::writeFile(workspace + "/a.qx", "");
    ReplaySettings settings;
    settings.databasePath = recording;
    settings.executionId = executionId;
    settings.loadedRecordings = shelf;
    // Declared before the loop so that it is destroyed after it; the replay thread calls into this
    // object.
    FirstEvent events;
    ReplayDebugEventLoop loop(settings, std::make_shared<WorkspaceFiles>(workspace, ""), events);
    // Set before configure starts the run, so that the first Continue already finds the
    // breakpoint.
    loop.breakpoints().setBreakpoints("A", "a.qx", workspace + "/a.qx",
                                      std::vector<std::pair<int, std::string>>{{20, ""}});
    loop.start();
    loop.configure({ReplayDebugEventLoop::Command::Continue, orvreplay::kBeforeFirstMoment});
    FirstStop stop;
    stop.event = events.wait();
    stop.timeline = loop.loadedTimeline();
    // Keeps the replay thread from changing the published stop while it is read. Being declared
    // after the loop, the lock is released before the loop's destructor runs.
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
        // A fresh recording and a fresh shelf for each row, so that no row finds what an earlier
        // one left.
        const std::string recording = replaytest::buildRecording(kCalls);
        const auto shelf = std::make_shared<LoadedRecordings>();
        const FirstStop first = replayToTheBreakpoint(recording, "1", shelf);
        ASSERT_EQ(first.event, "stopped");
        EXPECT_EQ(first.line, 20);
        std::vector<Moment> longer = kCalls;
        longer.push_back({"MAIN.QX", "MAIN", 13, 0});
        if (c.writtenAgain) testsupport::buildDatabase(recording, replaytest::recordingSql(longer));
        const FirstStop second = replayToTheBreakpoint(recording, c.secondExecution, shelf);
        // Holds for the missing execution too: its replay still has a timeline, not a null
        // pointer.
        ASSERT_TRUE(second.timeline);
        EXPECT_EQ(second.timeline == first.timeline, c.shared);
        if (c.writtenAgain) {
            // The rewritten file has six moments against the five of kCalls, so the size shows
            // that the second replay read the new contents.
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
    const auto load = [](const std::string& path) {
        orvreplay::ReplayHalvornEmulator emulator(path, "1");
        emulator.loadDbToMem();
        return orvreplay::RecordingLoad{emulator.sharedTimeline(), emulator.loadPath(), ""};
    };
    std::vector<std::string> recordings;
    // Six recordings are more than the shelf holds. The checks below cover the first and the last,
    // so they do not fix its exact capacity.
    for (int i = 0; i < 6; ++i) {
        // The files have the same name and contents and differ in their directory, so the shelf
        // has to tell them apart by the whole path.
        recordings.push_back(testsupport::makeTempDir(testsupport::testTmpDir(), "rec") +
                             "/tmp.rpl");
        testsupport::buildDatabase(recordings.back(), replaytest::recordingSql(kCalls));
        shelf.keep(recordings.back(), "1", load(recordings.back()));
    }
    EXPECT_FALSE(shelf.find(recordings.front(), "1")) << "the oldest is forgotten";
    EXPECT_TRUE(shelf.find(recordings.back(), "1"));
    // The execution is part of the key: this file is on the shelf, but for execution "1".
    EXPECT_FALSE(shelf.find(recordings.back(), "2"));
    const std::string missing = testsupport::testTmpDir() + "/no-such-recording.rpl";
    // The load itself is good, taken from another file, so the refusal can come only from the path
    // that does not exist.
    shelf.keep(missing, "1", load(recordings.back()));
    EXPECT_FALSE(shelf.find(missing, "1"));
}

// What a time-travel replay of the recording built: its timeline, its
// checkpoints (waited for until whole) and its index of value changes.
struct TravelBuilt {
    std::shared_ptr<const orvreplay::Timeline> timeline;
    std::shared_ptr<orvreplay::CheckpointStore> checkpoints;
    std::shared_ptr<const orvreplay::ValueChanges> valueChanges;
    std::string event;
    int line = -1;
};

// Sets no breakpoints, so one Continue runs through the recording. It then collects what the loop
// built and waits for the checkpoints while the loop is still alive.
TravelBuilt travelToTheEnd(const std::string& recording,
                           const std::shared_ptr<LoadedRecordings>& shelf) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    testsupport::writeFile(workspace + "/a.qx", "");
    testsupport::writeFile(workspace + "/main.qx", "");
    ReplaySettings settings;
    settings.databasePath = recording;
    settings.executionId = "1";
    settings.timeTravel = true;
    settings.loadedRecordings = shelf;
    FirstEvent events;
    ReplayDebugEventLoop loop(settings, std::make_shared<WorkspaceFiles>(workspace, ""), events);
    loop.start();
    loop.configure({ReplayDebugEventLoop::Command::Continue, orvreplay::kBeforeFirstMoment});
    TravelBuilt built;
    built.event = events.wait();
    built.timeline = loop.loadedTimeline();
    built.valueChanges = loop.loadedValueChanges();
    {
        // The inner block releases the state lock before the polling below, which could otherwise
        // hold it for up to ten seconds.
        const auto state = loop.lockState();
        built.checkpoints = loop.emulator().getCheckpoints();
        if (!loop.publishedStop().frames.empty())
            built.line = loop.publishedStop().frames.front().frame->getLine();
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Null checkpoints end the wait at once. A timeout is not reported here; the caller sees it
    // when it asserts complete().
    while (built.checkpoints && !built.checkpoints->complete() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return built;
}

TEST(LoadedRecordings, ATimeTravelReplayOfASharedTimelineSharesItsIndexes) {
    const std::string recording = replaytest::buildRecording(kCalls);
    const auto shelf = std::make_shared<LoadedRecordings>();
    const TravelBuilt first = travelToTheEnd(recording, shelf);
    // Without this check, two null pointers would compare equal below and look like sharing.
    ASSERT_TRUE(first.checkpoints && first.valueChanges);
    ASSERT_TRUE(first.checkpoints->complete());
    const TravelBuilt second = travelToTheEnd(recording, shelf);
    EXPECT_EQ(second.timeline, first.timeline);
    EXPECT_EQ(second.checkpoints, first.checkpoints);
    EXPECT_EQ(second.valueChanges, first.valueChanges);
    // The shared indexes replay as the ones built: the run ends at the same stop.
    EXPECT_EQ(second.event, first.event);
    EXPECT_EQ(second.line, first.line);
    // Without a shelf every replay builds its own.
    const TravelBuilt alone = travelToTheEnd(recording, nullptr);
    // The first run's indexes are still held by first, so a different address really means a
    // separate build.
    EXPECT_NE(alone.checkpoints, first.checkpoints);
    EXPECT_NE(alone.valueChanges, first.valueChanges);
}

TEST(LoadedRecordings, KeepsOnlyWholeIndexesOfTheTimelinesItHolds) {
    const std::string recording = replaytest::buildRecording(kCalls);
    orvreplay::ReplayHalvornEmulator emulator(recording, "1");
    emulator.loadDbToMem();
    const auto held = emulator.sharedTimeline();
    // A second load of the same file gives a timeline with equal contents but its own identity,
    // which the last row and the final check rely on.
    orvreplay::ReplayHalvornEmulator other(recording, "1");
    other.loadDbToMem();
    const auto whole = std::make_shared<orvreplay::CheckpointStore>(2, std::size_t{1} << 20);
    whole->build(held, std::atomic<bool>(false));
    const auto cancelled = std::make_shared<orvreplay::CheckpointStore>(2, std::size_t{1} << 20);
    // The flag is the build's cancel signal. Already true at the start, it leaves the store
    // unfinished, while the false above lets the other build complete.
    cancelled->build(held, std::atomic<bool>(true));
    const auto changes = std::make_shared<const orvreplay::ValueChanges>(held);
    struct Case {
        const char* name;
        // The timeline named when the indexes are offered, which in the last row is not the one on
        // the shelf.
        std::shared_ptr<const orvreplay::Timeline> keptFor;
        std::shared_ptr<orvreplay::CheckpointStore> checkpoints;
        bool kept;
    };
    const Case cases[] = {
        {"a whole store of the timeline held", held, whole, true},
        {"a store whose build was cancelled", held, cancelled, false},
        {"an equal timeline loaded apart", other.sharedTimeline(), whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedRecordings shelf;
        // The recording goes on the shelf first, because indexes are accepted only for a timeline
        // it already holds.
        shelf.keep(recording, "1", {held, emulator.loadPath(), ""});
        shelf.keepCheckpoints(c.keptFor, c.checkpoints);
        shelf.keepValueChanges(c.keptFor, changes);
        const auto indexes = shelf.travelIndexesOf(held);
        EXPECT_EQ(indexes.checkpoints != nullptr, c.kept);
        // Value changes are judged apart from checkpoints: in the cancelled row the store is
        // refused, yet the changes are kept because the timeline matches.
        EXPECT_EQ(indexes.valueChanges != nullptr, c.keptFor == held);
        // Equal contents are not enough for a lookup either: the timeline loaded apart finds
        // nothing in any row.
        EXPECT_FALSE(shelf.travelIndexesOf(other.sharedTimeline()).valueChanges);
    }
}

}  // namespace
}  // namespace brisel::debug
