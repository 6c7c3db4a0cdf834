/*
 * Opens the recording database for one execution, loads its timeline on first demand and keeps the
 * current-moment fields in step with the position. Until the load, a timeline built from no rows
 * takes its place, so the position can be asked at once. stackMoment loads if needed and then sets
 * the position before the first moment, ready for the walk. After construction, the timeline, the
 * position and the fields copied from it are replaced here under stateMutex.
 */
#include "replay/ReplayHalvornEmulator.h"

#include "replay/RecordingLoader.h"

namespace orvreplay {

ReplayHalvornEmulator::ReplayHalvornEmulator(std::string databasePath, std::string executionId)
    : databasePath(std::move(databasePath)),
      executionId(std::move(executionId)),
      timeline(TimelineBuilder().finish()),
      position(std::make_unique<PositionedState>(timeline, nullptr)) {
    // SQLite's default open: read-write, the file created when missing. A file
    // that is no database makes every later statement fail to prepare, which
    // the readers treat as "no rows".
    sqlite3_open(this->databasePath.c_str(), &database);
}

ReplayHalvornEmulator::~ReplayHalvornEmulator() { sqlite3_close(database); }

void ReplayHalvornEmulator::loadDbToMem() {
    if (loaded) return;
    loaded = true;
    // Read before the lock is taken, so that a thread waiting for stateMutex is not held up by the
    // database.
    auto loadedTimeline = loadTimelineByStatements(database, executionId);
    std::lock_guard<std::mutex> lock(stateMutex);
    timeline = std::move(loadedTimeline);
    position = std::make_unique<PositionedState>(timeline, nullptr);
    takeCurrentMoment();
}

void ReplayHalvornEmulator::stackMoment() {
    // A second call starts the walk over.
    loadDbToMem();
    // Locked only after loadDbToMem has returned: that call takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(stateMutex);
    position->moveTo(kBeforeFirstMoment);
    timelineEnded = false;
    takeCurrentMoment();
}

void ReplayHalvornEmulator::takeCurrentMoment() {
    const Moment m = position->position();
    if (!timeline->contains(m)) {
        currentSourceName.clear();
        currentFunctionName.clear();
        currentLine = 0;
        currentStackLevel = -1;
        return;
    }
    currentSourceName = std::string(timeline->text(timeline->sourceName(m)));
    currentFunctionName = std::string(timeline->text(timeline->functionName(m)));
    currentLine = timeline->line(m);
    currentStackLevel = timeline->stackLevel(m);
}

void ReplayHalvornEmulator::setEventLoop(EmulatorListener* loop) {
    eventLoop = loop;
    if (eventLoop != nullptr) eventLoop->setThreadId(threadId);
}

std::vector<std::shared_ptr<ReplayStackFrame>> ReplayHalvornEmulator::getStackTrace() const {
    std::vector<std::shared_ptr<ReplayStackFrame>> frames;
    // Follows the callers outwards, so the innermost frame comes first; a position outside the
    // timeline gives an empty list.
    for (Moment m = position->position(); timeline->contains(m); m = timeline->caller(m)) {
        frames.push_back(std::make_shared<ReplayStackFrame>(
            timeline->line(m), std::string(timeline->text(timeline->functionName(m))),
            std::string(timeline->text(timeline->sourceName(m))), timeline->timelineId(m),
            timeline->stackLevel(m)));
    }
    return frames;
}

}  // namespace orvreplay
