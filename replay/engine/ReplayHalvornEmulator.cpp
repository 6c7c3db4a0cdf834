/*
 * Holds the program's state over one timeline and swaps the loaded timeline in once: from an index
 * file, from the recording itself, or from a load made elsewhere. Construction puts an empty
 * timeline in place, so the position can be asked for before a load. Each swap builds a new
 * PositionedState, because the state is made on one particular timeline. The stack queries follow
 * the timeline's caller links and do not move the state.
 */
#include "replay/engine/ReplayHalvornEmulator.h"

#include "replay/load/RecordingLoad.h"

namespace orvreplay {

// Members are initialised in the order the class declares them, so recording exists before the
// body asks for its path, and timeline before position is built on it.
ReplayHalvornEmulator::ReplayHalvornEmulator(std::string databasePath, std::string executionId)
    : recording(std::make_shared<const HeldRecording>(std::move(databasePath))),
      executionId(std::move(executionId)),
      timeline(TimelineBuilder().finish()),
      position(std::make_unique<PositionedState>(timeline, nullptr)) {
    // Read-only, and never created: a missing file, or one that is no
    // database, makes every later statement fail to prepare, which the
    // readers treat as "no rows" (RecordingCheck.h says what is wrong).
    sqlite3_open_v2(recording->readPath().c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
}

ReplayHalvornEmulator::~ReplayHalvornEmulator() {
    // The index writer finishes before the timeline it reads goes.
    timelineIndex.reset();
    sqlite3_close(database);
}

void ReplayHalvornEmulator::useIndex(index::IndexSettings settings) {
    if (loaded) return;
    timelineIndex = std::make_unique<index::TimelineIndex>(recording->readPath(), executionId,
                                                           std::move(settings), recording);
}

void ReplayHalvornEmulator::loadDbToMem(const LoadProgress& progress,
                                        const std::atomic<bool>* cancelled) {
    if (loaded) return;
    // Set before the work starts, so a load left by an exception is not tried again by a later
    // call.
    loaded = true;
    if (timelineIndex) {
        if (auto indexed = timelineIndex->open()) {
            timeline = std::move(indexed);
            loadedBy = LoadPath::Index;
            position = std::make_unique<PositionedState>(timeline, nullptr);
            if (progress) progress(1.0);
            return;
        }
    }
    // A large recording's load keeps its arrays in a file, which the session
    // replays from while the index is written from them.
    const std::unique_ptr<SpillArea::Scope> bounded =
        timelineIndex ? timelineIndex->boundedLoad() : nullptr;
    RecordingLoad load = loadRecording(recording->readPath(), executionId, database, progress,
                                       LoadThreads::BySize, cancelled);
    // The timeline that keep returns may read from the index, so the load path is settled
    // afterwards by asking the timeline itself. This still runs inside the bounded scope.
    timeline =
        timelineIndex ? timelineIndex->keep(std::move(load.timeline)) : std::move(load.timeline);
    loadedBy = timeline->isIndexed() ? LoadPath::Index : load.path;
    position = std::make_unique<PositionedState>(timeline, nullptr);
}

bool ReplayHalvornEmulator::adoptLoad(const RecordingLoad& load) {
    if (loaded || !load.timeline) return false;
    loaded = true;
    timeline = load.timeline;
    loadedBy = load.path;
    position = std::make_unique<PositionedState>(timeline, nullptr);
    return true;
}

void ReplayHalvornEmulator::enableTravel(std::shared_ptr<CheckpointStore> store) {
    // Read first, because the state that knows the position is replaced below; the new one is then
    // moved back to the same moment.
    const Moment at = position->position();
    checkpoints = std::move(store);
    position = std::make_unique<PositionedState>(timeline, checkpoints);
    position->moveTo(at);
}

void ReplayHalvornEmulator::moveTo(Moment moment) { position->moveTo(moment); }

int ReplayHalvornEmulator::currentStackLevel() const {
    const Moment m = position->position();
    // A position outside the timeline, such as the one before the first moment, has no frame,
    // hence -1.
    return timeline->contains(m) ? timeline->stackLevel(m) : -1;
}

std::vector<std::shared_ptr<ReplayStackFrame>> ReplayHalvornEmulator::getStackTrace() const {
    return stackTraceAt(position->position());
}

std::vector<std::shared_ptr<ReplayStackFrame>> ReplayHalvornEmulator::stackTraceAt(
    Moment moment) const {
    std::vector<std::shared_ptr<ReplayStackFrame>> frames;
    // Follows the caller links outward until one falls outside the timeline. A moment that is
    // itself outside gives an empty list.
    for (Moment m = moment; timeline->contains(m); m = timeline->caller(m))
        frames.push_back(stackFrameAt(m));
    return frames;
}

std::shared_ptr<ReplayStackFrame> ReplayHalvornEmulator::stackFrameAt(Moment moment) const {
    return std::make_shared<ReplayStackFrame>(
        timeline->line(moment), std::string(timeline->text(timeline->functionName(moment))),
        std::string(timeline->text(timeline->sourceName(moment))), timeline->timelineId(moment),
        timeline->stackLevel(moment));
}

}  // namespace orvreplay
