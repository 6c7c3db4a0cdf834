#pragma once
// The replay-info report: copies a replay package into a fresh work
// directory, unpacks and decrypts it there and describes its executions.

#include <string>

namespace orvreplay {

// Returns the JSON report text. Every fault (a package that cannot be read,
// extracted or decrypted, one that would write more than its limit, a
// damaged index) gives success false and a message naming the package and
// the fault; key problems are printed on stdout ahead of it as well. A
// package refused for its size leaves only its copy in the work directory;
// after other faults the files extracted before the faulty one stay, while
// a file that failed half-way is removed.
std::string getReplayInfo(std::string packagePath);

}  // namespace orvreplay
