#include "replay/SteppingRules.h"

#include "replay/EmulatorListener.h"

namespace orvreplay {

bool stepOverRunsOn(int momentLevel, int startLevel) { return momentLevel > startLevel; }

bool stepOutRunsOn(int momentLevel, int startLevel) { return momentLevel >= startLevel; }

StopDecision decideStop(const StopInputs& inputs) {
    // The first report comes before any moment: the replay always starts by
    // running to the first breakpoint.
    if (inputs.firstReport) return {kActionContinue, false, ""};
    if (!inputs.sourceFound) {
        // Never stop where the editor cannot show the source. A pause keeps
        // looking at every moment; anything else steps over until a moment
        // in a known source is reached.
        if (inputs.pauseRequested) return {kActionContinue, false, ""};
        return {kActionStepOver, false, ""};
    }
    if (inputs.pauseRequested) return {kActionStopped, true, "pause"};
    if (inputs.actionCode == kActionContinue && !inputs.breakpointHit) {
        return {kActionContinue, false, ""};
    }
    return {kActionStopped, true, "step"};
}

}  // namespace orvreplay
