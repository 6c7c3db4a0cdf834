#pragma once
// replay/load/: reading one execution of a recording database into a
// Timeline (RecordingLoad, RecordingShape, LoadMeter, SqliteStatement, the
// reference statements; the fast loader in fast/).
//
// Loads one execution of a recording into a Timeline, the fast way when it
// can: every table the replay needs is read once, in runs of rowids shared
// among as many threads as the machine lets this process run (the rows fed
// to the loader from inside SQLite's own loop: RowFeed.h), joined and
// filtered as they are read and put in order in memory (fast/FastLoad.h);
// a small recording all on the calling thread and one connection. The
// result is exactly what the reference statements of ReferenceStatements.h
// give. A recording of a shape the fast loader does not reproduce exactly
// (RecordingShape.h, and what the scans meet) is loaded by those statements
// instead. Every such fallback, and every slower road inside the fast path,
// is logged and counted (LoadFallbacks.h). The memory the load used beside
// the timeline goes back to the system before it returns.

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

// How a timeline was made: by the fast loader, by the reference statements,
// or read from an index file that one of them made before.
enum class LoadPath { Fast, Statements, Index };

// The threads of a fast load.
enum class LoadThreads {
    BySize,       // the calling thread alone for a small recording, else one per processor
    CallingOnly,  // the calling thread alone, on one connection
    Several,      // several threads (at least two), every table cut into runs whatever its size
};

struct RecordingLoad {
    std::shared_ptr<const Timeline> timeline;
    LoadPath path = LoadPath::Statements;
    std::string fallbackReason;  // why the statements loaded it; empty on the fast path
    // Every fallback of the load, as logged: slower roads inside the fast
    // path, and the reason for the statements.
    std::vector<std::string> fallbacks = {};
};

// statements: an open connection on the same file, for the reference path
// (the replay keeps its own connection for the reports); the fast path
// opens its own read-only connections. A missing or unreadable file takes
// the reference path, which yields an empty timeline. progress, when given,
// is told how far the load has got (LoadMeter.h), by either path, 1 once it
// is done. threads other than BySize serve the tests and benchmarks of
// either way. cancelled, when given, is watched while the load lasts: once
// it is true, the load stops soon and throws LoadCancelled.
RecordingLoad loadRecording(const std::string& databasePath, const std::string& executionId,
                            sqlite3* statements, const LoadProgress& progress = LoadProgress(),
                            LoadThreads threads = LoadThreads::BySize,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace orvreplay
