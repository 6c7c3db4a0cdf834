#include <iostream>

#include "app/Modes.h"
#include "replay/engine/RecordingCheck.h"
#include "replay/engine/ReplayHalvornEmulator.h"

namespace qxapp {

int runTimelineMode(const std::string& workDirectory, const std::string& executionId) {
    // The directory is taken exactly as given: one that already ends in "/"
    // yields a doubled separator, which the file system accepts.
    const std::string databasePath = workDirectory + "/" + "tmp.rpl";
    // The editor parses stdout, which keeps the report (empty when nothing
    // can be read); what is wrong goes to stderr.
    const std::string problem = orvreplay::recordingProblem(
        databasePath, executionId, orvreplay::RecordingUse::TimelineReport);
    if (!problem.empty()) std::cerr << "qxreplay: " << problem << std::endl;
    orvreplay::ReplayHalvornEmulator emulator(databasePath, executionId);
    std::cout << emulator.getSourcesWithTimeline() << std::flush;
    return 0;
}

}  // namespace qxapp
