#pragma once
// replay/engine/: the emulator, which positions the program's state and
// answers the variable queries and reports, the view of a caller's frame,
// and the recordings shared between replays.
//
// The replay engine's view of the replayed program at one moment: it opens
// one recording database for one execution, loads its timeline, positions
// the program's state (symbols and call stack) at any moment, forwards,
// backwards or by a jump, and answers the variable queries of the frames and
// the timeline report. It decides nothing about where to stop: that is the
// controller's job (ReplayController.h).
//
// Concerns live in separate files:
//   ReplayHalvornEmulator.cpp  construction, loading, the position and its stack
//   EmulatorVariables.cpp      symbol queries
//   EmulatorReports.cpp        the sources-with-timeline report

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "replay/index/TimelineIndex.h"
#include "replay/load/HeldRecording.h"
#include "replay/load/LoadMeter.h"
#include "replay/load/RecordingLoad.h"
#include "replay/state/PositionedState.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/Timeline.h"
#include "replay/timeline/VariableCache.h"
#include "symbols/BaseScope.h"
#include "symbols/FunctionSymbol.h"
#include "symbols/ReplayStackFrame.h"
#include "symbols/SymbolProvider.h"

namespace orvreplay {

class ReplayHalvornEmulator : public SymbolProvider {
  public:
    ReplayHalvornEmulator(std::string databasePath, std::string executionId);
    ~ReplayHalvornEmulator() override;
    ReplayHalvornEmulator(const ReplayHalvornEmulator&) = delete;
    ReplayHalvornEmulator& operator=(const ReplayHalvornEmulator&) = delete;

    // --- loading and positioning
    // Loads the execution's timeline (moments and variable changes) once;
    // later calls do nothing. The state stands before the first moment.
    // progress, when given, is told how far the load has got; cancelled,
    // when given, stops the load soon once it is true (LoadCancelled).
    void loadDbToMem(const LoadProgress& progress = LoadProgress(),
                     const std::atomic<bool>* cancelled = nullptr);
    // Before the load: its timeline is read from the recording's index file
    // when a valid one is in the cache folder, else loaded and written to
    // one for the next session (TimelineIndex.h).
    void useIndex(index::IndexSettings settings);
    // Whether the timeline is read from an index file.
    bool fromIndex() const { return timeline->isIndexed(); }
    // In place of loadDbToMem: takes what an earlier load of this recording
    // and execution made (a Timeline never changes, so emulators can share
    // one). Later loads do nothing; false (and nothing changes) once loaded.
    bool adoptLoad(const RecordingLoad& load);
    // From now on the state journals its changes and jumps through the
    // checkpoints of the store (time travel); without, it only walks forward.
    void enableTravel(std::shared_ptr<CheckpointStore> checkpoints);
    // Positions the state at the moment (clamped to the timeline).
    void moveTo(Moment moment);
    // Toward a later moment without walking: through a checkpoint, when one
    // lies far enough ahead (time travel); the rest is walked by moveTo.
    void approach(Moment moment) { position->approach(moment); }
    Moment getPosition() const { return position->position(); }
    const std::shared_ptr<const Timeline>& sharedTimeline() const { return timeline; }
    const Timeline& getTimelineData() const { return *timeline; }
    // Which loader made the timeline: a check of the fast loader against the
    // reference statements then needs no load of its own.
    LoadPath loadPath() const { return loadedBy; }
    // The call stack at the position, innermost frame first.
    std::vector<std::shared_ptr<ReplayStackFrame>> getStackTrace() const;
    // The call stack at any moment (it depends on the timeline alone).
    std::vector<std::shared_ptr<ReplayStackFrame>> stackTraceAt(Moment moment) const;
    // The one frame of that stack whose own moment is the moment given.
    std::shared_ptr<ReplayStackFrame> stackFrameAt(Moment moment) const;

    // --- variables
    // The two halves of applying a moment, for the variable tests: make a
    // source and function current (creating their scope and symbol on first
    // sight) and apply the changes of one step.
    void selectSourceAndFunction(const std::string& sourceName, const std::string& functionName);
    void fillStackVariables(int timelineId);
    const VariableCache& getVariableCache() const { return timeline->changes(); }
    std::vector<std::shared_ptr<tableSymbol::Symbol>> getSymbols(tableSymbol::Type type,
                                                                 int frameLevel) override;
    std::shared_ptr<tableSymbol::Symbol> evalExpression(std::string name) override;
    std::shared_ptr<tableSymbol::Symbol> evalExpressionInFrame(
        std::string name, int frameLevel, const std::string& sourceName) override;
    std::shared_ptr<tableSymbol::BaseScope> getCurrentSourceScope() const {
        return position->symbols().currentSourceScope();
    }
    std::shared_ptr<tableSymbol::FunctionSymbol> getCurrentFunctionSymbol() const {
        return position->symbols().currentFunctionSymbol();
    }
    // The scope of a recorded source as it stands; empty when none.
    std::shared_ptr<tableSymbol::BaseScope> sourceScopeOf(const std::string& sourceName) const;
    // The checkpoints of the time travel; empty without it.
    const std::shared_ptr<CheckpointStore>& getCheckpoints() const { return checkpoints; }

    // --- reports
    std::string getTimeline(int sourceId);
    std::string getSourcesWithTimeline();

    const std::string& getExecutionId() const { return executionId; }

  private:
    std::shared_ptr<tableSymbol::FunctionSymbol> functionOfFrameLevel(int frameLevel) const;
    int currentStackLevel() const;

    sqlite3* database = nullptr;
    // Held open from construction on: every read of the recording goes to
    // the file opened then, whatever happens at its path later.
    std::shared_ptr<const HeldRecording> recording;
    std::string executionId;
    bool loaded = false;
    std::shared_ptr<const Timeline> timeline;
    LoadPath loadedBy = LoadPath::Statements;
    std::unique_ptr<PositionedState> position;
    std::shared_ptr<CheckpointStore> checkpoints;
    // Writes the index on a thread of its own; waited for when the emulator goes.
    std::unique_ptr<index::TimelineIndex> timelineIndex;
};

}  // namespace orvreplay
