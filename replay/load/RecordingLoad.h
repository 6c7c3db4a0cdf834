#pragma once
// replay/load/: reading one execution of a recording database into a
// Timeline (RecordingLoad, RecordingShape, LoadMeter, SqliteStatement, the
// reference statements; the fast loader in fast/).
//
// Loads one execution of a recording into a Timeline, the fast way when it
// can: every table the replay needs is read once, in storage order, by a
// plain scan on read-only connections (the large tables' rows fed to the
// loader from inside SQLite's own loop: RowFeed.h), and joined,
// filtered and ordered in memory (MomentLoad.h, ChangeLoad.h), the
// moments and the variable changes on two threads (and VARIABLE_VALUE,
// which the changes join, read by a third: ValueStream.h; the change
// thread, once done, takes a share of STACK_MOMENT: MomentRuns.h), or,
// for a small recording, all on the calling thread and one connection. The
// result is exactly what the reference statements of ReferenceStatements.h
// give. A recording of a shape the fast loader does not reproduce exactly
// (RecordingShape.h, and what the scans meet) is loaded by those statements
// instead, and the log says why.

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

#include "replay/load/LoadMeter.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

enum class LoadPath { Fast, Statements };

// The threads of a fast load.
enum class LoadThreads {
    BySize,       // the calling thread alone for a small recording, else several
    CallingOnly,  // the calling thread alone, on one connection
    Several,      // the moments, the changes and the values on threads of their own
};

struct RecordingLoad {
    std::shared_ptr<const Timeline> timeline;
    LoadPath path = LoadPath::Statements;
    std::string fallbackReason;  // why the statements loaded it; empty on the fast path
};

// statements: an open connection on the same file, for the reference path
// (the replay keeps its own connection for the reports); the fast path
// opens its own read-only connections. A missing or unreadable file takes
// the reference path, which yields an empty timeline. progress, when given,
// is told how far the load has got (LoadMeter.h), 1 once it is done.
// threads other than BySize serve the tests and benchmarks of either way.
// cancelled, when given, is watched while the load lasts: once it is true,
// the load stops soon and throws LoadCancelled.
RecordingLoad loadRecording(const std::string& databasePath, const std::string& executionId,
                            sqlite3* statements, const LoadProgress& progress = LoadProgress(),
                            LoadThreads threads = LoadThreads::BySize,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace orvreplay
