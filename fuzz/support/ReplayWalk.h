#pragma once
// A replay walked over a loaded emulator the way a session drives it, without
// threads: a controller plans where each command (continue, next, stepIn,
// stepOut, now and then cut short by a pause) stops, under breakpoints on
// lines the timeline ran and with some sources hidden from the workspace,
// and every plan must keep the stop rules; the emulator then moves there
// (forward, and at times back to an earlier moment through its checkpoints)
// and each stop is inspected as the editor would see it through a
// StopInspector: frames, the scopes of several frames, every container
// expanded, watch expressions evaluated. What the inspector hands out for one
// stop per walk goes through the protocol's JSON mapping and is serialized
// as the adapter writes it, and must parse as JSON.

#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/Choices.h"
#include "replay/engine/ReplayHalvornEmulator.h"

namespace qxfuzz {

// Bounds per walk, so that a deep or long recording still takes a moment.
struct WalkBounds {
    int stops = 24;                  // commands planned
    int frames = 1500;               // stack frames listed, over all stops
    int expansions = 200;            // containers expanded, over all stops
    std::size_t framesPerStop = 64;  // frames a stop publishes (the innermost)
};

// The emulator must be loaded and travel (enableTravel).
void walkReplay(orvreplay::ReplayHalvornEmulator& emulator, const std::vector<std::string>& watched,
                Choices& choices, const WalkBounds& bounds = WalkBounds());

}  // namespace qxfuzz
