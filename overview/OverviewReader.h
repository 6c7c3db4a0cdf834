#pragma once
// Reads one execution of a recording database into its Overview. The
// recording is opened read-only and never created. Its moments are those
// of the timeline report (a moment whose TIMELINEID names a TIMELINE row of
// the execution, joined to its frame and source), taken in the order of
// the run (TIMELINEID, then the joined rows' rowids): counted first, so
// that the chart's slices are known, then streamed once. A recording whose
// rows are stored in that order is read as stored; any other is read
// through SQLite's sort.

#include <string>

#include "overview/Overview.h"

namespace qxoverview {

enum class RowOrder {
    Stored,  // the stored order when it is the run's order, else sorted
    Sorted,  // always through ORDER BY (for the tests of either way)
};

// Throws OverviewError when the recording is missing or cannot be read, or
// holds no TIMELINE row of the execution.
Overview readOverview(const std::string& databasePath, const std::string& executionId,
                      RowOrder order = RowOrder::Stored);

}  // namespace qxoverview
