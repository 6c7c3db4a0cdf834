#pragma once
// The fast load of one execution: every table the replay needs read once, in
// runs of rowids shared among the threads of LoadWorkers.h (from the file's
// pages where SQLite would read every value as stored: RunScan.h), each row
// joined and filtered as it is read, and put in the reference statements'
// order in memory. The work goes in two lists, each list's tasks on every
// thread at once:
//   1. TIMELINE (the execution's stack moments), VARIABLE, VARIABLE_VALUE,
//      SOURCE and STACK_FRAME, which depend on nothing;
//   2. STACK_MOMENT and VARIABLEMOMENTENTITY, which join them, each run
//      put into the timeline as soon as it and the runs before it are read
//      (JoinedReads.h); a recording stored out of the timeline's order has
//      them placed once all are read.
// Then the texts no change names go, and the records of the variables come.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// How the work is shared.
struct LoadPlan {
    unsigned threads = 1;  // the calling thread among them
    // A table is cut into runs of at least this many rowids, up to a few
    // runs per thread.
    std::uint64_t leastRowsPerRun = 1;
};

struct FastLoad {
    std::shared_ptr<const Timeline> timeline;
    // The slower roads the load took inside the fast path, each said once.
    std::vector<std::string> slowerRoads;
};

// `database` is a read-only connection (ReadOnlyDatabase.h) on the
// recording at `path`, which the calling thread reads on; `survey` is what
// surveyRecording found. Throws UnhandledShape on what the fast loader does
// not reproduce, LoadCancelled once the meter's caller asks the load to stop.
FastLoad loadFast(sqlite3* database, const std::string& path, const std::string& executionId,
                  const RecordingSurvey& survey, const LoadPlan& plan, LoadMeter& meter);

}  // namespace orvreplay::fastload
