#pragma once
// What the fast recording loader learns of a recording before it scans it,
// read by one statement: compiling a statement for each figure was a good
// part of a small recording's load.

#include <sqlite3.h>

#include <array>
#include <cstdint>

#include "replay/load/fast/RowRanges.h"

namespace orvreplay::fastload {

// The tables the fast loader scans.
enum ScannedTable : std::size_t {
    kTimelineTable,
    kSourceTable,
    kFrameTable,
    kMomentTable,
    kVariableTable,
    kValueTable,
    kEntityTable,
    kScannedTables,
};
// Their names, by the enum above.
extern const char* const kScannedTableNames[kScannedTables];

struct RecordingSurvey {
    // The first and last rowids of each table; none (first > last) in an
    // empty table.
    std::array<RowRange, kScannedTables> rows{};
    // About how many rows the scans read: the rowid spans summed.
    std::uint64_t rowsToScan = 0;
    // The size of the recording's file.
    std::int64_t fileBytes = 0;

    const RowRange& of(ScannedTable table) const { return rows[table]; }
};

// Each figure a look-up at one end of a b-tree or in the file's header.
// Throws UnhandledShape when the statement cannot be run (the shape check
// before it lets through only ordinary rowid tables).
RecordingSurvey surveyRecording(sqlite3* database);

}  // namespace orvreplay::fastload
