#pragma once
// The replay engine: opens one recording database for one execution, loads
// its timeline, positions the replayed program's state (call stack and
// symbols) at the moments it walks, and answers the timeline report and the
// variable queries.
//
// Concerns live in separate files:
//   ReplayHalvornEmulator.cpp  construction, loading, the position and its stack
//   EmulatorReports.cpp        the sources-with-timeline report
//   EmulatorVariables.cpp      symbol queries
//   EmulatorStepping.cpp       the walk, breakpoints

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay/EmulatorListener.h"
#include "replay/PositionedState.h"
#include "replay/Timeline.h"
#include "replay/VariableCache.h"
#include "symbols/BaseScope.h"
#include "symbols/FunctionSymbol.h"
#include "symbols/ReplayStackFrame.h"
#include "symbols/SymbolProvider.h"

namespace brisel::debug {
class QuenxSource;
}

namespace orvreplay {

class ReplayHalvornEmulator : public SymbolProvider {
public:
    ReplayHalvornEmulator(std::string databasePath, std::string executionId);
    ~ReplayHalvornEmulator() override;
    ReplayHalvornEmulator(const ReplayHalvornEmulator&) = delete;
    ReplayHalvornEmulator& operator=(const ReplayHalvornEmulator&) = delete;

    // --- database and linking
    void stackMoment();
    void setEventLoop(EmulatorListener* loop);

    // --- timeline walk and breakpoints
    void startDebug();
    void debugLoop();
    bool action();
    int notifyAction();
    int debugIdle();
    bool validBreakpoint(const std::string& sourceName, int line);
    bool setBreakPoint(std::string upperName, std::string name, int line);
    void clearBreakPoints();
    std::vector<std::shared_ptr<ReplayStackFrame>> getStackTrace() const;

    // Guards everything the replay thread changes when it advances (current
    // moment, call stack, symbols) and what the event loop evaluates from it.
    // Each advance and each evaluation holds it for that step only; the
    // request thread locks it while it reads frames and symbols.
    std::mutex& getStateMutex() const { return stateMutex; }
    // Ends the debug loop at its next advance or wait (shutdown).
    void requestStop() { stopRequested = true; }
    bool isStopRequested() const { return stopRequested; }

    // --- reports
    std::string getTimeline(int sourceId);
    std::string getSourcesWithTimeline();

    // --- variables
    // Loads the execution's timeline (moments and variable changes) once;
    // later calls do nothing.
    void loadDbToMem();
    // Makes the named source and function current, creating the source scope
    // and the function symbol on first sight, and applies the changes of one
    // step: the two halves of a moment, for the variable tests.
    void selectSourceAndFunction(const std::string& sourceName, const std::string& functionName);
    void fillStackVariables(int timelineId);
    // The loaded changes, read by the load benchmark.
    const VariableCache& getVariableCache() const { return timeline->changes(); }
    const Timeline& getTimelineData() const { return *timeline; }
    std::vector<std::shared_ptr<tableSymbol::Symbol>> getSymbols(tableSymbol::Type type,
                                                                int frameLevel) override;
    std::shared_ptr<tableSymbol::Symbol> evalExpression(std::string name) override;

    // --- state read by tests and the event loop
    const std::string& getExecutionId() const { return executionId; }
    const std::string& getThreadId() const { return threadId; }
    const std::string& getCurrentSourceName() const { return currentSourceName; }
    int getCurrentLine() const { return currentLine; }
    int getCurrentStackLevel() const { return currentStackLevel; }
    bool hasTimelineEnded() const { return timelineEnded; }
    std::shared_ptr<tableSymbol::BaseScope> getCurrentSourceScope() const {
        return position->symbols().currentSourceScope();
    }
    std::shared_ptr<tableSymbol::FunctionSymbol> getCurrentFunctionSymbol() const {
        return position->symbols().currentFunctionSymbol();
    }
    Moment getPosition() const { return position->position(); }

private:
    std::shared_ptr<tableSymbol::FunctionSymbol> functionOfFrameLevel(int frameLevel) const;
    // Copies the position's moment into the current fields.
    void takeCurrentMoment();

    sqlite3* database = nullptr;
    std::string databasePath;
    std::string executionId;
    std::string currentSourceName;
    std::string currentFunctionName;
    std::string threadId = "1";
    bool timelineEnded = false;
    bool loaded = false;
    int currentLine = 0;
    int currentStackLevel = -1;
    std::shared_ptr<const Timeline> timeline;
    std::unique_ptr<PositionedState> position;
    EmulatorListener* eventLoop = nullptr;
    int nextAction = 0;
    std::unordered_map<std::string, std::shared_ptr<brisel::debug::QuenxSource>> breakpointSources;

    // --- stepping internals (EmulatorStepping.cpp)
    // Waits, while the code is "stopped", for the user's next command.
    void waitWhileStopped();
    // Whether a running continue or step must report the current moment
    // (a registered breakpoint line, or the user asked to pause).
    bool isRegisteredBreakpoint() const;
    bool isPauseRequested() const;

    mutable std::mutex stateMutex;
    // Set by the request thread at shutdown, read by the replay thread.
    std::atomic<bool> stopRequested{false};
};

}  // namespace orvreplay
