#pragma once
// replay/load/fast/: the fast loader, which reads every table by plain
// scans and joins, filters and orders the rows in memory exactly as the
// reference statements would: the moments here (MomentLoad, MomentRuns,
// TimelineRows), the variable changes (ChangeLoad, ChangeRows, ValueStream),
// and what both share (LoadSurvey, LoadIndex, LoadValues, TableScan,
// RowFeed, ReadOnlyDatabase).
//
// The moments of one execution read by plain scans of TIMELINE, SOURCE,
// STACK_FRAME and STACK_MOMENT, then joined, filtered and ordered in memory
// exactly as the timeline statement of ReferenceStatements.h returns them:
// ordered by TIMELINEID, then by the rowids of the moment, frame and source
// rows joined.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/TimelineRows.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// Adds to `execution` (not sealed) the stack moments that the execution's
// TIMELINE rows among `rows` name. SQLite itself compares TARGETID with the
// execution id, bound as text as the statements bind it, so its affinity
// rules decide which rows match.
void readExecutionMoments(sqlite3* database, const std::string& executionId,
                          const TimelineRows& rows, StackMomentSet& execution);

class MomentRuns;

// Adds the execution's moments to the builder, as the timeline statement
// returns them: the runs of STACK_MOMENT this thread claims, then those the
// change thread decoded (MomentRuns.h). Throws UnhandledShape on what
// it does not reproduce.
void loadMoments(sqlite3* database, const StackMomentSet& execution, MomentRuns& runs,
                 TimelineBuilder& builder);

}  // namespace orvreplay::fastload
