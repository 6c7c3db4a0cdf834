#pragma once
// What the fast recording loader learns of a recording before it scans it,
// read by one statement: compiling a statement for each figure was a good
// part of a small recording's load.

#include <sqlite3.h>

#include <cstdint>

#include "replay/load/fast/MomentLoad.h"

namespace orvreplay::fastload {

struct RecordingSurvey {
    // The first and last rowids of the tables the load splits or bounds;
    // none (first > last) in an empty table.
    TimelineRows timeline{1, 0};
    TimelineRows stackMoments{1, 0};
    TimelineRows entities{1, 0};
    // About how many rows the scans read: the largest rowid of every table
    // scanned, summed.
    std::uint64_t rowsToScan = 0;
    // The size of the recording's file.
    std::int64_t fileBytes = 0;
};

// Each figure a look-up at one end of a b-tree or in the file's header.
// Throws UnhandledShape when the statement cannot be run (the shape check
// before it lets through only ordinary rowid tables).
RecordingSurvey surveyRecording(sqlite3* database);

}  // namespace orvreplay::fastload
