#pragma once
// A time-travel session over a recording with a recursion three levels deep
// and a caller in a source the workspace lacks, with helpers that capture
// everything the editor can see at a stop.
//
// MAIN calls F, which recurses three levels deep; the innermost F calls
// LOST in a source the workspace lacks, which calls G back in REC.QX.
// m1 MAIN 10  m2 MAIN 11  m3 F 20 (L2)  m4 F 21  m5 F 20 (L3)  m6 F 21
// m7 F 20 (L4)  m8 F 22  m9 LOST 40 (L5)  m10 G 50 (L6)  m11 F 23 (L4)
// m12 F 22 (L3)  m13 F 22 (L2)  m14 MAIN 12  m15 MAIN 13

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/blackbox/ReplayScenario.h"

namespace replayscenario {

std::string travelRecording();

class TravelSession {
  public:
    // Records, adds main.qx and src/rec.qx (not GONE.QX) and launches with
    // time travel; extra launch arguments replace the defaults.
    void launch(const nlohmann::json& extra = nlohmann::json::object());
    // The variables behind a reference, to any depth, without references.
    nlohmann::json expand(int reference);
    // Everything the editor can see at the stop: frames, their scopes and
    // variables to any depth, and watches in the innermost frame.
    nlohmann::json snapshot();
    // The place of a stop: its frames' lines, innermost first.
    static std::string placeOf(const nlohmann::json& seen);
    // Sends the command and returns the body of the stop it leads to.
    nlohmann::json command(const std::string& name,
                           const nlohmann::json& arguments = {{"threadId", 1}});

    ReplaySession session;
    std::string main, rec;
};

}  // namespace replayscenario
