#pragma once
// The stack moments of one execution: the CURRENTSTACKMOMENTIDs of the
// TIMELINE rows whose TARGETID matches the execution id, read a run of rows
// at a time (each on its own thread) and joined into one set.

#include <sqlite3.h>

#include <string>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"

namespace orvreplay::fastload {

// How TIMELINE is read (RunScan.h), for the connection that lays it out.
TableReading timelineReading(sqlite3* database);

// Adds to `execution` (not sealed, and untouched before) the stack moments
// that the execution's TIMELINE rows among `rows` name. SQLite itself
// compares TARGETID with the execution id, bound as text as the statements
// bind it, so its affinity rules decide which rows match.
void readExecutionMoments(const ThreadReader& reader, const TableReading& timeline,
                          const std::string& executionId, const RowRange& rows,
                          StackMomentSet& execution, SlowerRoads& slower);

}  // namespace orvreplay::fastload
