#pragma once
// The moments of one execution read by plain scans of TIMELINE, SOURCE,
// STACK_FRAME and STACK_MOMENT, then joined, filtered and ordered in memory
// exactly as the timeline statement of RecordingLoader.h returns them:
// ordered by TIMELINEID, then by the rowids of the moment, frame and source
// rows joined.

#include <sqlite3.h>

#include <string>

#include "replay/FastLoadIndex.h"
#include "replay/Timeline.h"

namespace orvreplay::fastload {

// The stack moments that the execution's TIMELINE rows name. SQLite itself
// compares TARGETID with the execution id, bound as text as the statements
// bind it, so its affinity rules decide which rows match.
StackMomentSet readExecutionMoments(sqlite3* database, const std::string& executionId);

// Adds the execution's moments to the builder, as the timeline statement
// returns them. Throws UnhandledShape on what it does not reproduce.
void loadMoments(sqlite3* database, const StackMomentSet& execution, TimelineBuilder& builder);

}  // namespace orvreplay::fastload
