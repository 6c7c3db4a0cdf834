// The event loop's answer to a moment the emulator reports: evaluate the
// moment, then continue, step on, or stop and tell the editor.

#include "replay/ReplayDebugEventLoop.h"
#include "replay/SteppingRules.h"

namespace brisel::debug {

namespace {

// The last path component without its last extension.
std::string sourceStem(const std::string& sourceName) {
    const size_t slash = sourceName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? sourceName : sourceName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

bool ReplayDebugEventLoop::waitUntilConfigured() {
    std::unique_lock<std::mutex> lock(lifecycleMutex);
    while (!session->isConfigured()) {
        if (shuttingDown) return false;
        lifecycleCondition.wait_for(lock, kConfiguredPollInterval);
    }
    return !shuttingDown;
}

int ReplayDebugEventLoop::processGetAction(std::string sourceName, int line) {
    if (!waitUntilConfigured()) return orvreplay::kActionStopped;

    orvreplay::StopInputs inputs;
    {
        auto state = lockState();
        evalLoop();
        inputs.firstReport = initialActionCode != orvreplay::kActionStopped;
        initialActionCode = orvreplay::kActionStopped;
        if (!inputs.firstReport) {
            inputs.sourceFound = session->getFileInfo(sourceName, true).found();
            std::string condition;
            inputs.breakpointHit = hasBreakPoint(sourceStem(sourceName), line, condition);
        }
    }
    inputs.actionCode = actionCode;
    inputs.pauseRequested = isPauseRequested();

    const orvreplay::StopDecision decision = orvreplay::decideStop(inputs);
    if (!decision.stop) {
        actionCode = decision.actionCode;
        return decision.actionCode;
    }
    // The editor learns of this moment's frames and scopes: they stay registered.
    keepReportRegistrations();
    enterStopped();
    // Reset before the editor learns of the stop, so the command it sends in
    // answer is the one that wakes the wait.
    stepEvent.reset();
    session->SendStoppedEventEvent(threadId, decision.reason, "");
    return orvreplay::kActionStopped;
}

}  // namespace brisel::debug
