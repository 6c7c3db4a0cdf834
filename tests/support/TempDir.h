#pragma once
#include <string>

namespace testsupport {

// Creates a fresh directory "<base>/<prefix>XXXXXX" and returns its path.
std::string makeTempDir(const std::string& base, const std::string& prefix);

// The TMPDIR of the running test (its own fresh directory).
std::string testTmpDir();

void removeTree(const std::string& path);

// Writes text to a file, replacing it.
void writeFile(const std::string& path, const std::string& text);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Every entry of a folder, sorted by name, with its size and time of last
// change: equal before and after a run when the run left the folder alone.
std::string folderState(const std::string& dir);

}  // namespace testsupport
