#pragma once
// The program's modes, one small file each. Every mode returns the process
// exit status: 0, or 2 when the overview cannot be written (a refused
// command line ends with 2 too).

#include <string>

namespace qxapp {

// Prints the sources-and-timeline report of one execution recorded in the
// work directory's "tmp.rpl".
int runTimelineMode(const std::string& workDirectory, const std::string& executionId);

// Writes the overview of one execution recorded in the work directory's
// "tmp.rpl" to outputPath; an error is one line on stderr and status 2.
int runOverviewMode(const std::string& workDirectory, const std::string& executionId,
                    const std::string& outputPath);

// Prints the replay-info report of a replay package.
int runReplayInfoMode(const std::string& packagePath);

// Serves the debug adapter protocol on stdin and stdout until stdin ends or
// the client disconnects.
int runAdapterMode();

}  // namespace qxapp
