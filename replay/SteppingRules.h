#pragma once
// The pure decisions of stepping, kept apart from the threads and the
// database so they can be checked on their own.

#include <string>

namespace orvreplay {

// Step over: after the first advance the replay keeps advancing, without
// reporting, while the moment lies inside a call that the step entered, i.e.
// while its level is above the level of the stop it started from. A return
// that lands below the start level ends the step as well.
bool stepOverRunsOn(int momentLevel, int startLevel);

// Step out: keeps advancing while the moment is not below the level of the
// stop it started from.
bool stepOutRunsOn(int momentLevel, int startLevel);

// What the event loop knows when a moment is reported.
struct StopInputs {
    bool firstReport = false;     // the report made before the first moment
    int actionCode = 0;           // the code in force
    bool sourceFound = false;     // the moment's source is in the workspace
    bool breakpointHit = false;   // one of the editor's breakpoints is at the moment's line
    bool pauseRequested = false;  // the editor asked a running replay to pause
};

// The answer to a reported moment.
struct StopDecision {
    int actionCode = 0;  // the code returned to the emulator and kept in force
    bool stop = false;   // a stopped event is sent
    std::string reason;  // its reason, when stop
};

StopDecision decideStop(const StopInputs& inputs);

}  // namespace orvreplay
