/*
 * Writes the report text built from one replay package to stdout.
 */
#include <iostream>

#include "app/Modes.h"
#include "package/ReplayInfo.h"

namespace qxapp {

int runReplayInfoMode(const std::string& packagePath) {
    std::cout << orvreplay::getReplayInfo(packagePath) << std::flush;
    return 0;
}

}  // namespace qxapp
