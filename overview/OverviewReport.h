#pragma once
// The overview mode's one call: reads an execution of a recording and
// writes its overview to a file, as JSON when the file's name ends in
// ".json", as an HTML page otherwise.

#include <string>

namespace qxoverview {

enum class OverviewFormat { Json, Page };

// By the name: ".json" at its end (in any case) gives JSON.
OverviewFormat formatOf(const std::string& outputPath);

// Throws OverviewError (one line naming the path at fault) when the
// recording is missing or unreadable, the execution is unknown or the file
// cannot be written; then nothing is left at outputPath.
void writeOverview(const std::string& databasePath, const std::string& executionId,
                   const std::string& outputPath);

}  // namespace qxoverview
