#pragma once
// The program's modes, one small file each. Every mode returns the process
// exit status, which is 0 (only a refused command line ends otherwise).

#include <string>

namespace qxapp {

// Prints the sources-and-timeline report of one execution recorded in the
// work directory's "tmp.rpl".
int runTimelineMode(const std::string& workDirectory, const std::string& executionId);

// Prints the replay-info report of a replay package.
int runReplayInfoMode(const std::string& packagePath);

// Serves the debug adapter protocol on stdin and stdout until stdin ends or
// the client disconnects.
int runAdapterMode();

}  // namespace qxapp
