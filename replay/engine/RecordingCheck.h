#pragma once
// A quick look at a recording before anything is loaded from it: is there
// one at the path, is it a recording, does it hold the execution? It opens
// the file read-only and never creates it, asks SQLite for the tables and
// for the execution's first moment, and says in one line what is wrong.

#include <string>

#include "replay/index/IndexCache.h"

namespace orvreplay {

// What the recording is looked at for: the timeline report reads the
// moments only; a replay reads the variable changes too.
enum class RecordingUse { TimelineReport, Replay };

// The one line that says why the recording at databasePath cannot serve the
// execution, or the empty string when it can:
//   "no recording at <path>"
//   "cannot read the recording at <path>: <reason>"
//   "<path> is not a recording: its tables A, B are missing"
//   "the execution id is empty"
//   "execution 99 is not in <path>; it holds 1, 2" (the first 10 ids)
// With `index` (a replay's settings), a valid index of the execution that
// holds moments stands for the query of its first moment.
std::string recordingProblem(const std::string& databasePath, const std::string& executionId,
                             RecordingUse use, const index::IndexSettings* index = nullptr);

}  // namespace orvreplay
