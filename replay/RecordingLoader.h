#pragma once
// Reads one execution of a recording database into a Timeline: its moments
// in replay order and every variable change, grouped by the step from which
// it holds.
//
// The statements below are the reference: the fast loader reads the same
// tables with plain scans and must produce exactly their rows, in their
// order. Where the statements leave the order open (equal sort keys), both
// break ties by the rowids of the rows joined.

#include <sqlite3.h>

#include <memory>
#include <string>

#include "replay/Timeline.h"

namespace orvreplay {

// The moments of the execution, as the timeline statement returns them.
void loadMomentsByStatements(sqlite3* database, const std::string& executionId,
                             TimelineBuilder& builder);

// Every variable change of the execution, as the variable load statement
// returns them. Stops early (keeping what it read) when the cache is full.
void loadChangesByStatements(sqlite3* database, const std::string& executionId,
                             VariableCache& changes);

// Both, into a finished timeline.
std::shared_ptr<const Timeline> loadTimelineByStatements(sqlite3* database,
                                                         const std::string& executionId);

}  // namespace orvreplay
