#include <exception>
#include <iostream>

#include "app/Modes.h"
#include "overview/OverviewReport.h"

namespace qxapp {

namespace {
constexpr int kOverviewFailed = 2;
}

int runOverviewMode(const std::string& workDirectory, const std::string& executionId,
                    const std::string& outputPath) {
    // The recording's path is formed as the timeline report forms it.
    const std::string databasePath = workDirectory + "/" + "tmp.rpl";
    try {
        qxoverview::writeOverview(databasePath, executionId, outputPath);
    } catch (const std::exception& error) {
        // Its own errors (OverviewError) and any other, such as memory or a
        // thread refused: either way no overview was written.
        std::cerr << "qxreplay: --overview: " << error.what() << std::endl;
        return kOverviewFailed;
    }
    return 0;
}

}  // namespace qxapp
