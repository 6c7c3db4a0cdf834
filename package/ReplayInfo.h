#pragma once
// The replay-info report: copies a replay package into a fresh work
// directory, unpacks and decrypts it there and describes its executions.

#include <string>

namespace orvreplay {

// Returns the JSON report text, or the empty string when the package cannot
// be extracted.
std::string getReplayInfo(std::string packagePath);

}  // namespace orvreplay
