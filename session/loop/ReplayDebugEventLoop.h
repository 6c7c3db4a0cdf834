#pragma once
// session/loop/: the replay thread's loop and the resolution of recorded
// sources to workspace files. It speaks no protocol: its library does not
// link the protocol's, and a stop is reported as its cause and ids, which
// the session words for the editor.
//
// Runs the replay thread: takes the editor's commands in order, lets the
// controller find where each one stops, moves the emulator there, publishes
// what the stop shows and reports the stop (ReplayEvents).
//
// Threads and the one lock: the request thread posts commands (a queue under
// commandMutex: none is ever lost) and reads the published stop and the
// emulator's symbols while it holds the state lock (lockState). The replay
// thread holds the state lock while it moves the emulator, in slices, so a
// pause or a request gets in between, and while it publishes a stop. Source
// resolution (file-system walks) happens outside the state lock. With time
// travel, a third thread builds the checkpoints once the recording is loaded
// (unless a shared recording's were built whole before: LoadedRecordings.h).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replay/engine/LoadedRecordings.h"
#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/engine/TravelIndexFile.h"
#include "replay/index/IndexCache.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/ReplayController.h"
#include "session/loop/WorkspaceFiles.h"

namespace brisel::debug {

class LoadedRecordings;

// Why the replay stopped: the cause, and with time travel the ids of the
// breakpoints the stop hits and, at a data breakpoint, what changed. The
// session words it for the editor (SessionEvents.h).
struct StopReport {
    orvreplay::StopCause cause = orvreplay::StopCause::Step;
    std::vector<int> hitBreakpointIds;
    std::string dataStopDescription;  // empty: none
};

// How the replay thread tells the editor where the replay went. Called on
// the replay thread with no lock of the event loop held.
class ReplayEvents {
  public:
    virtual ~ReplayEvents() = default;
    virtual void stopped(const StopReport& report) = 0;
    virtual void terminated() = 0;
    // Time travel: a breakpoint's condition failed where its searches read
    // it (its first failure, once), before the stop they led to.
    virtual void conditionFailed(const orvreplay::ConditionFault& fault,
                                 const orvreplay::Timeline& timeline) {
        (void)fault;
        (void)timeline;
    }
    // The recording starts loading; it has loaded the part done (0 to 1,
    // growing, also from the loader's threads, one call at a time); the load
    // is over, loaded or failed.
    virtual void loadStarted() {}
    virtual void loadAdvanced(double done) { (void)done; }
    virtual void loadEnded(bool loaded) { (void)loaded; }
    // The workspace (the folder or folders searched) holds none of the
    // recorded sources; firstSource is the first one the replay looked for.
    // Told once, after the load, before the first stop or the end.
    virtual void workspaceLacksEverySource(const std::string& firstSource,
                                           const std::string& searched) {
        (void)firstSource;
        (void)searched;
    }
};

// One frame of a stop, with the workspace file of its source.
struct PublishedFrame {
    std::shared_ptr<orvreplay::ReplayStackFrame> frame;
    FileCache file;  // empty when the workspace lacks the source (or it is internal)
    orvreplay::Moment moment = orvreplay::kBeforeFirstMoment;  // the frame's own moment
    // Time travel: the first moment of the frame's call the workspace can
    // show (where restartFrame goes); kBeforeFirstMoment when none.
    orvreplay::Moment restartAt = orvreplay::kBeforeFirstMoment;
};

// What a stop shows: its moment and its frames, innermost first, as the
// stop lists them. Replaced at every stop; generation tells stops apart.
struct PublishedStop {
    std::uint64_t generation = 0;  // 0: no stop yet
    orvreplay::Moment moment = orvreplay::kBeforeFirstMoment;
    std::vector<PublishedFrame> frames;
};

// What the launch asks of the replay.
struct ReplaySettings {
    std::string databasePath;
    std::string executionId;
    // A stop whose innermost frame's source the workspace lacks lists no frame.
    bool ignoreSourceNotFound = false;
    // The time-travel rules: backward commands, stops at either end of the
    // recording instead of its end, breakpoint reasons and ids.
    bool timeTravel = false;
    // When set: the recording is taken from there if this process loaded it
    // before, and kept there once loaded.
    std::shared_ptr<LoadedRecordings> loadedRecordings;
    // Whether and where the timeline is kept in an index file.
    orvreplay::index::IndexSettings index;
};

class ReplayDebugEventLoop {
  public:
    using Command = orvreplay::ReplayCommand::Kind;

    // Opens the recording database; the replay thread starts with start().
    ReplayDebugEventLoop(ReplaySettings settings, std::shared_ptr<WorkspaceFiles> files,
                         ReplayEvents& events);
    ~ReplayDebugEventLoop();
    ReplayDebugEventLoop(const ReplayDebugEventLoop&) = delete;
    ReplayDebugEventLoop& operator=(const ReplayDebugEventLoop&) = delete;

    // --- request thread
    orvreplay::BreakpointRegistry& breakpoints() { return controller.breakpoints(); }
    // Starts the replay thread, which loads the recording and waits for the
    // first command.
    void start();
    // The configuration is done: the first command runs (the first run), and
    // commands are taken from now on.
    void configure(orvreplay::ReplayCommand first);
    // Queues a command; the replay runs it after the commands before it.
    // Before configure and after the end a command moves nothing.
    void post(orvreplay::ReplayCommand command);
    void post(Command kind) { post(orvreplay::ReplayCommand{kind, orvreplay::kBeforeFirstMoment}); }
    // Asks a running replay to stop at the next moment the workspace can
    // show; false (and nothing changes) when it is stopped or has ended.
    bool pause();
    // The editor ends the replay: nothing moves any more.
    void terminate();
    // Ends the replay thread at its next slice or wait and joins it; later
    // calls do nothing.
    void shutdown();
    bool hasEnded() const { return ended; }
    bool started() const { return replayThread.joinable(); }
    // The loaded timeline, waiting for the load; empty when shutting down
    // before it is done.
    std::shared_ptr<const orvreplay::Timeline> loadedTimeline();
    // Time travel: the hits of conditional breakpoints and logpoints, which
    // the replay's searches use too; waits for the load like loadedTimeline.
    std::shared_ptr<orvreplay::BreakpointHits> loadedBreakpointHits();
    // Time travel: where recorded values change; waits for the load like
    // loadedTimeline, then for the index, built behind the load.
    std::shared_ptr<const orvreplay::ValueChanges> loadedValueChanges();
    // The same without waiting for the index: empty while it is built.
    std::shared_ptr<const orvreplay::ValueChanges> builtValueChanges();

    // The state lock: hold it while reading the published stop and the
    // emulator's frames and symbols.
    std::unique_lock<std::mutex> lockState() const {
        return std::unique_lock<std::mutex>(stateMutex);
    }
    const PublishedStop& publishedStop() const { return published; }  // under lockState
    orvreplay::ReplayHalvornEmulator& emulator() { return *engine; }  // under lockState

  private:
    void run();
    void load();
    // Waits QX_TEST_LOAD_DELAY_MS milliseconds first when it is set, or
    // until shutdown (LoadCancelled).
    void holdLoadBackForTests();
    void checkTheWorkspaceHoldsASource();
    void loadOrShare();
    // Time travel: the checkpoints (built, or started on their thread) and
    // the index of value changes, made or taken from the given ones.
    void startCheckpoints(const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline,
                          std::shared_ptr<orvreplay::CheckpointStore> built,
                          orvreplay::ReplayController::ValueChangesSource changes);
    LoadedRecordings::TravelIndexes travelIndexesFromFile(
        const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline);
    orvreplay::ReplayController::ValueChangesSource valueChangesOf(
        const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline,
        std::shared_ptr<const orvreplay::ValueChanges> made);
    bool nextCommand(orvreplay::ReplayCommand& command);
    void execute(const orvreplay::ReplayCommand& command);
    // Says the new failures of breakpoint conditions (conditionFailed).
    void reportConditionFailures();
    void finishCommand();
    // Moves the emulator to the plan's moment in slices; a pause on the way
    // replaces the plan by the pause's stop. False when shutting down.
    bool walkTo(orvreplay::StopPlan& plan);
    void publish(orvreplay::Moment moment);
    orvreplay::Moment restartMoment(orvreplay::Moment frameMoment);
    bool shown(orvreplay::NameId source);

    // Set at construction, then read by the replay thread only.
    const ReplaySettings settings;
    std::shared_ptr<WorkspaceFiles> files;
    ReplayEvents& events;

    // The replay thread's: the position and the breakpoints (the registry
    // locks itself), and the memo of which recorded sources are shown.
    orvreplay::ReplayController controller;
    std::vector<std::int8_t> shownSources;  // by NameId: -1 unknown, 0 no, 1 yes

    // Guarded by stateMutex: the emulator (moved by the replay thread, read
    // by the request thread) and the published stop.
    mutable std::mutex stateMutex;
    std::unique_ptr<orvreplay::ReplayHalvornEmulator> engine;
    PublishedStop published;

    // Guarded by commandMutex: the queue, whether commands are taken,
    // whether one runs, and the loaded timeline.
    std::mutex commandMutex;
    std::condition_variable commandArrived;
    std::deque<orvreplay::ReplayCommand> queue;
    bool configured = false;
    bool running = false;
    std::shared_ptr<const orvreplay::Timeline> timeline;
    std::shared_ptr<orvreplay::BreakpointHits> breakpointHits;
    orvreplay::ReplayController::ValueChangesSource valueChanges;
    bool loaded = false;
    std::condition_variable loadDone;
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> shuttingDown{false};
    std::thread replayThread;

    // Time travel: the checkpoints and the thread that builds them; the
    // file that keeps them beside the timeline's index (set by the replay
    // thread before the checkpoint thread starts, then used by that thread).
    std::shared_ptr<orvreplay::CheckpointStore> checkpoints;
    std::thread checkpointThread;
    std::unique_ptr<orvreplay::TravelIndexFile> travelFile;
};

}  // namespace brisel::debug
