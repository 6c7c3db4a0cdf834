// The forward walk over one execution's timeline: advancing moment by moment
// and asking the event loop what to do between moments; plus the breakpoint
// registry.

#include <chrono>

#include "replay/QuenxSource.h"
#include "replay/ReplayHalvornEmulator.h"
#include "replay/SteppingRules.h"

namespace orvreplay {

namespace {

constexpr std::chrono::milliseconds kIdleWait{100};

}  // namespace

void ReplayHalvornEmulator::startDebug() {
    loadDbToMem();
    stackMoment();
    debugLoop();
}

bool ReplayHalvornEmulator::action() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!position->forward()) {
        timelineEnded = true;
        return false;
    }
    takeCurrentMoment();
    return true;
}

int ReplayHalvornEmulator::notifyAction() {
    if (eventLoop == nullptr) return kActionContinue;
    return eventLoop->processGetAction(currentSourceName, currentLine);
}

int ReplayHalvornEmulator::debugIdle() {
    if (eventLoop == nullptr) return kActionContinue;
    return eventLoop->processDebugIdle();
}

void ReplayHalvornEmulator::waitWhileStopped() {
    while (nextAction == kActionStopped && !stopRequested) {
        if (eventLoop != nullptr) eventLoop->waitForCommand(kIdleWait);
        nextAction = debugIdle();
    }
}

bool ReplayHalvornEmulator::isPauseRequested() const {
    return eventLoop != nullptr && eventLoop->isPauseRequested();
}

bool ReplayHalvornEmulator::isRegisteredBreakpoint() const {
    const auto source = breakpointSources.find(currentSourceName);
    if (source == breakpointSources.end()) return false;
    std::string condition;
    return source->second->hasBreakPoint(currentLine, condition);
}

void ReplayHalvornEmulator::debugLoop() {
    // The level of the moment last reported: steps are measured from it.
    int startLevel = -1;
    nextAction = notifyAction();
    while (!stopRequested) {
        if (!action()) {
            if (eventLoop != nullptr) eventLoop->stopEmulation();
            return;
        }
        if (nextAction == kActionContinue) {
            startLevel = currentStackLevel;
            if (isRegisteredBreakpoint() || isPauseRequested()) {
                nextAction = notifyAction();
                waitWhileStopped();
            }
            continue;
        }
        // Step over and step out advance without reporting while the rule
        // says the moment lies inside the part they skip.
        const bool stepOver = nextAction == kActionStepOver;
        const bool stepOut = nextAction == kActionStepOut;
        while (!stopRequested && !isPauseRequested() &&
               ((stepOver && stepOverRunsOn(currentStackLevel, startLevel)) ||
                (stepOut && stepOutRunsOn(currentStackLevel, startLevel)))) {
            if (!action()) {
                if (eventLoop != nullptr) eventLoop->stopEmulation();
                return;
            }
        }
        if (stopRequested) return;
        nextAction = notifyAction();
        startLevel = currentStackLevel;
        waitWhileStopped();
    }
}

// A line is possible when some moment of the execution ran it in that
// source (the name compared exactly).
bool ReplayHalvornEmulator::validBreakpoint(const std::string& sourceName, int line) {
    loadDbToMem();
    const auto source = timeline->findName(sourceName);
    return source && !timeline->momentsAtLine(*source, line).empty();
}

bool ReplayHalvornEmulator::setBreakPoint(std::string upperName, std::string name, int line) {
    if (!validBreakpoint(upperName, line)) return false;
    auto& source = breakpointSources[upperName];
    if (!source) source = std::make_shared<brisel::debug::QuenxSource>(name, upperName);
    source->addBreakPoint(line, "");
    return true;
}

void ReplayHalvornEmulator::clearBreakPoints() { breakpointSources.clear(); }

}  // namespace orvreplay
