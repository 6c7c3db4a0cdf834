#include "session/loop/ReplayDebugEventLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>

#include "common/LogRecord.h"
#include "replay/engine/LoadedRecordings.h"
#include "replay/engine/TravelIndexFile.h"

namespace brisel::debug {

namespace {

using orvreplay::Moment;

// Moments applied per hold of the state lock while a command walks: small
// enough that a request or a pause waits well under a millisecond.
constexpr Moment kWalkSlice = 2048;

}  // namespace

ReplayDebugEventLoop::ReplayDebugEventLoop(ReplaySettings settings,
                                           std::shared_ptr<WorkspaceFiles> files,
                                           ReplayEvents& events)
    : settings(std::move(settings)),
      files(std::move(files)),
      events(events),
      engine(std::make_unique<orvreplay::ReplayHalvornEmulator>(this->settings.databasePath,
                                                                this->settings.executionId)) {}

ReplayDebugEventLoop::~ReplayDebugEventLoop() { shutdown(); }

void ReplayDebugEventLoop::start() {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (replayThread.joinable() || shuttingDown) return;
    replayThread = std::thread(&ReplayDebugEventLoop::run, this);
}

void ReplayDebugEventLoop::configure(orvreplay::ReplayCommand first) {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        if (configured || ended) return;
        configured = true;
        queue.push_front(first);
        running = true;
    }
    commandArrived.notify_one();
}

void ReplayDebugEventLoop::post(orvreplay::ReplayCommand command) {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        if (!configured || ended) return;
        queue.push_back(command);
        // Running from now on, so that a pause right behind the command
        // finds it running.
        running = true;
    }
    commandArrived.notify_one();
}

bool ReplayDebugEventLoop::pause() {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (!running || ended) return false;
    pauseRequested = true;
    return true;
}

void ReplayDebugEventLoop::terminate() {
    std::lock_guard<std::mutex> lock(commandMutex);
    ended = true;
    running = false;
    queue.clear();
}

void ReplayDebugEventLoop::shutdown() {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        shuttingDown = true;
        if (breakpointHits) breakpointHits->cancel();
    }
    commandArrived.notify_all();
    loadDone.notify_all();
    if (replayThread.joinable() && replayThread.get_id() != std::this_thread::get_id())
        replayThread.join();
    // Written by the replay thread before it ended.
    if (checkpointThread.joinable()) checkpointThread.join();
}

std::shared_ptr<const orvreplay::Timeline> ReplayDebugEventLoop::loadedTimeline() {
    std::unique_lock<std::mutex> lock(commandMutex);
    if (!replayThread.joinable()) return nullptr;  // nothing loads it
    loadDone.wait(lock, [this] { return loaded || shuttingDown; });
    return timeline;
}

std::shared_ptr<orvreplay::BreakpointHits> ReplayDebugEventLoop::loadedBreakpointHits() {
    std::unique_lock<std::mutex> lock(commandMutex);
    if (!replayThread.joinable()) return nullptr;
    loadDone.wait(lock, [this] { return loaded || shuttingDown; });
    return breakpointHits;
}

std::shared_ptr<const orvreplay::ValueChanges> ReplayDebugEventLoop::loadedValueChanges() {
    std::unique_lock<std::mutex> lock(commandMutex);
    if (!replayThread.joinable()) return nullptr;
    loadDone.wait(lock, [this] { return loaded || shuttingDown; });
    const auto source = valueChanges;
    lock.unlock();
    return source.valid() ? source.get() : nullptr;
}

std::shared_ptr<const orvreplay::ValueChanges> ReplayDebugEventLoop::builtValueChanges() {
    std::unique_lock<std::mutex> lock(commandMutex);
    if (!replayThread.joinable()) return nullptr;
    loadDone.wait(lock, [this] { return loaded || shuttingDown; });
    const auto source = valueChanges;
    lock.unlock();
    const bool built =
        source.valid() && source.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return built ? source.get() : nullptr;
}

// Before the editor learns of the stop: a pause from now on finds the replay
// stopped, unless more commands wait.
void ReplayDebugEventLoop::finishCommand() {
    std::lock_guard<std::mutex> lock(commandMutex);
    pauseRequested = false;
    running = !queue.empty() && !ended;
}

bool ReplayDebugEventLoop::nextCommand(orvreplay::ReplayCommand& command) {
    std::unique_lock<std::mutex> lock(commandMutex);
    commandArrived.wait(lock, [this] { return shuttingDown || !queue.empty(); });
    if (shuttingDown) return false;
    command = queue.front();
    queue.pop_front();
    running = !ended;
    return true;
}

// Nothing escapes the replay thread: a failure is logged and ends the replay.
void ReplayDebugEventLoop::run() {
    try {
        load();
        checkTheWorkspaceHoldsASource();
        orvreplay::ReplayCommand command;
        while (nextCommand(command)) execute(command);
        return;
    } catch (const orvreplay::LoadCancelled&) {
        return;  // shutting down: nobody waits for the load any more
    } catch (const std::exception& e) {
        qxlog::error(std::string("replay ended by an error: ") + e.what());
    } catch (...) {
        qxlog::error("replay ended by an unknown error");
    }
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        ended = true;
        loaded = true;  // nobody waits for a load that failed
    }
    loadDone.notify_all();
    try {
        events.terminated();
    } catch (...) {
        qxlog::error("the end of the replay could not be reported");
    }
}

// The variable is read for tests only: they send requests while a load runs
// and need it to last, whatever the machine's speed.
void ReplayDebugEventLoop::holdLoadBackForTests() {
    const char* text = std::getenv("QX_TEST_LOAD_DELAY_MS");
    if (text == nullptr) return;
    const long milliseconds = std::strtol(text, nullptr, 10);
    if (milliseconds <= 0) return;
    std::unique_lock<std::mutex> lock(commandMutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    commandArrived.wait_until(lock, until, [this] { return shuttingDown.load(); });
    if (shuttingDown) throw orvreplay::LoadCancelled();
}

void ReplayDebugEventLoop::load() {
    // The end of the load is told whether it succeeds or throws.
    struct LoadReport {
        explicit LoadReport(ReplayEvents& events) : events(events) { events.loadStarted(); }
        ~LoadReport() { events.loadEnded(loaded); }
        ReplayEvents& events;
        bool loaded = false;
    } report(events);
    holdLoadBackForTests();
    loadOrShare();
    report.loaded = true;
    const auto loadedTimeline = engine->sharedTimeline();
    controller.attach(loadedTimeline, settings.timeTravel);
    std::shared_ptr<orvreplay::BreakpointHits> hits;
    orvreplay::ReplayController::ValueChangesSource changes;
    if (settings.timeTravel) {
        LoadedRecordings::TravelIndexes shared =
            settings.loadedRecordings ? settings.loadedRecordings->travelIndexesOf(loadedTimeline)
                                      : LoadedRecordings::TravelIndexes{};
        if (!shared.checkpoints && !shared.valueChanges)
            shared = travelIndexesFromFile(loadedTimeline);
        // The index of value changes first: the histories of the first stop
        // wait for it, the checkpoints only speed moves up.
        changes = valueChangesOf(loadedTimeline, shared.valueChanges);
        controller.setValueChanges(changes);
        startCheckpoints(loadedTimeline, shared.checkpoints, changes);
        hits = std::make_shared<orvreplay::BreakpointHits>(loadedTimeline, checkpoints);
        controller.setHitFilter(hits);
    }
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        timeline = loadedTimeline;
        breakpointHits = hits;
        valueChanges = changes;
        loaded = true;
    }
    loadDone.notify_all();
}

// The checkpoints of a timeline depend on it alone: a store built whole by
// an earlier replay of the same shared timeline is taken as it is, else one
// is built on a thread of its own (and shared once whole).
void ReplayDebugEventLoop::startCheckpoints(
    const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline,
    std::shared_ptr<orvreplay::CheckpointStore> built,
    orvreplay::ReplayController::ValueChangesSource changes) {
    const bool buildHere = built == nullptr;
    if (built) {
        checkpoints = std::move(built);
    } else {
        // Every kCheckpointSpacing moments, within a budget that grows with
        // the run (the store widens the spacing beyond it).
        checkpoints = std::make_shared<orvreplay::CheckpointStore>(
            orvreplay::kCheckpointSpacing, orvreplay::checkpointBudget(loadedTimeline->size()));
    }
    {
        const auto state = lockState();
        engine->enableTravel(checkpoints);
    }
    if (!buildHere) {
        qxlog::info("time travel: background indexes done (shared)");
        return;
    }
    checkpointThread = std::thread([store = checkpoints, loadedTimeline, changes, this] {
        try {
            store->build(loadedTimeline, shuttingDown);
            if (settings.loadedRecordings)
                settings.loadedRecordings->keepCheckpoints(loadedTimeline, store);
            // The value changes are built by then, or soon: the benchmarks
            // read this line to measure once the background work is done.
            if (changes.valid()) changes.wait();
            // Kept even when the session ends meanwhile, as the timeline's
            // index is: a store cut short by the end is not complete, and
            // writes nothing.
            if (travelFile && changes.valid()) travelFile->write(*changes.get(), *store);
            if (!shuttingDown)
                qxlog::info(
                    "time travel: background indexes done: " + std::to_string(store->count()) +
                    " checkpoints every " + std::to_string(store->interval()) + " moments, " +
                    std::to_string(store->bytes() >> 10) + " KiB");
        } catch (const std::exception& e) {
            qxlog::error(std::string("checkpoints not built: ") + e.what());
        }
    });
}

// A timeline read from its index file has its time-travel indexes in the
// file beside it once a time-travel session made them; the first such
// session makes them (startCheckpoints) and writes them there. With the
// setting "always" (the test suite's), they are made at once and read back
// from the file, so that the session replays from it.
LoadedRecordings::TravelIndexes ReplayDebugEventLoop::travelIndexesFromFile(
    const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline) {
    if (!settings.index.enabled || !loadedTimeline->isIndexed()) return {};
    travelFile = std::make_unique<orvreplay::TravelIndexFile>(settings.databasePath,
                                                              settings.executionId, settings.index);
    auto found = travelFile->open(loadedTimeline);
    if (!found && settings.index.always) {
        const orvreplay::ValueChanges changes(loadedTimeline);
        orvreplay::CheckpointStore store(orvreplay::kCheckpointSpacing,
                                         orvreplay::checkpointBudget(loadedTimeline->size()));
        store.build(loadedTimeline, shuttingDown);
        if (travelFile->write(changes, store)) found = travelFile->open(loadedTimeline);
    }
    if (!found) return {};
    if (settings.loadedRecordings) {
        settings.loadedRecordings->keepCheckpoints(loadedTimeline, found->checkpoints);
        settings.loadedRecordings->keepValueChanges(loadedTimeline, found->valueChanges);
    }
    return {found->checkpoints, found->valueChanges};
}

// Where values change, off the first command's way (only data breakpoints
// and histories wait for it), or as an earlier replay of the same shared
// timeline made it.
orvreplay::ReplayController::ValueChangesSource ReplayDebugEventLoop::valueChangesOf(
    const std::shared_ptr<const orvreplay::Timeline>& loadedTimeline,
    std::shared_ptr<const orvreplay::ValueChanges> made) {
    if (made) {
        std::promise<std::shared_ptr<const orvreplay::ValueChanges>> ready;
        ready.set_value(std::move(made));
        return ready.get_future().share();
    }
    return std::async(std::launch::async,
                      [loadedTimeline, shelf = settings.loadedRecordings] {
                          auto changes =
                              std::make_shared<const orvreplay::ValueChanges>(loadedTimeline);
                          if (shelf) shelf->keepValueChanges(loadedTimeline, changes);
                          return changes;
                      })
        .share();
}

// A recording this process loaded before is shared (LoadedRecordings.h).
void ReplayDebugEventLoop::loadOrShare() {
    const auto& shelf = settings.loadedRecordings;
    if (shelf) {
        const auto earlier = shelf->find(settings.databasePath, settings.executionId);
        if (earlier && engine->adoptLoad(*earlier)) return;
    }
    engine->useIndex(settings.index);
    engine->loadDbToMem([this](double done) { events.loadAdvanced(done); }, &shuttingDown);
    if (shelf)
        shelf->keep(settings.databasePath, settings.executionId,
                    {engine->sharedTimeline(), engine->loadPath(), ""});
}

void ReplayDebugEventLoop::execute(const orvreplay::ReplayCommand& command) {
    // Commands after the end are answered by the session; nothing moves.
    if (ended) return;
    const auto isShown = [this](orvreplay::NameId source) { return shown(source); };
    orvreplay::StopPlan plan = controller.plan(command, isShown);
    if (!walkTo(plan)) return;  // shutting down
    controller.settle(plan);
    reportConditionFailures();
    if (plan.ended) {
        // The frames stay those of the last moment the command looked at.
        if (plan.lastReported != orvreplay::kBeforeFirstMoment) publish(plan.lastReported);
        const bool alreadyEnded = ended.exchange(true);
        finishCommand();
        if (!alreadyEnded) events.terminated();
        return;
    }
    publish(plan.moment);
    finishCommand();
    // The plan's search found what the report tells.
    const StopReport report{plan.cause, std::move(plan.hitIds),
                            std::move(plan.dataStopDescription)};
    if (!ended) events.stopped(report);
}

void ReplayDebugEventLoop::reportConditionFailures() {
    std::shared_ptr<orvreplay::BreakpointHits> hits;
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        hits = breakpointHits;
    }
    if (!hits) return;
    for (const auto& fault : hits->takeConditionFaults())
        events.conditionFailed(fault, hits->recording());
}

bool ReplayDebugEventLoop::walkTo(orvreplay::StopPlan& plan) {
    bool paused = false;
    for (;;) {
        if (shuttingDown) return false;
        Moment at;
        {
            const auto state = lockState();
            at = engine->getPosition();
        }
        // A pause stops the walk at the next moment the workspace can show
        // after the moments applied so far.
        if (!paused && pauseRequested && plan.moment > at) {
            paused = true;
            const auto isShown = [this](orvreplay::NameId source) { return shown(source); };
            plan = controller.planPauseAt(at, plan.moment, isShown);
        }
        if (at == plan.moment) return true;
        const auto state = lockState();
        if (plan.moment > at) {
            // A checkpoint far ahead first; then slices, so a pause gets in.
            engine->approach(plan.moment);
            engine->moveTo(std::min(plan.moment, std::max(at, engine->getPosition()) + kWalkSlice));
        } else {
            engine->moveTo(plan.moment);
        }
    }
}

}  // namespace brisel::debug
