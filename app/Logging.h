#pragma once
// The program's log file: one text-file sink in the system temporary
// directory, set up once by main before anything else runs.

#include <string>

namespace qxapp {

// Name pattern of the log file inside the temporary directory; "%N" is the
// rotation counter.
inline constexpr const char* kLogFilePattern = "/QuenxDebugBridgeC_%N.log";

// Registers the common attributes and adds the rotating file sink, whose
// files are never opened through a symbolic link and are created with mode
// 0600. A log file that cannot be created or used (a planted link among
// them) never stops the program: the first failure is reported as one line
// on stderr and later records are dropped.
void setUpLogFile();

// The log file pattern joined to the temporary directory as text, or the
// empty string when the temporary directory cannot be determined.
std::string logFilePatternPath();

// One record each, through a severity logger built on the spot.
void logInfo(const std::string& message);
void logError(const std::string& message);

}  // namespace qxapp
