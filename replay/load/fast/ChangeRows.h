#pragma once
// VARIABLEMOMENTENTITY read a run of rows at a time (each run on its own
// thread): the execution's rows of the run, in rowid order, each joined to
// its VARIABLE and VARIABLE_VALUE rows by the look-ups of VariableRows.h and
// ValueRows.h as it is read, and kept as the rows of the variable load
// statement that it gives: 8 bytes each (a record claim and a value row),
// with the step and the stack moment's rank beside them while the load
// lasts. ChangeLoad.h puts the runs in the statement's order.

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/RecordClaims.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"
#include "replay/load/fast/ValueRows.h"
#include "replay/load/fast/VariableRows.h"
#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay::fastload {

// One row of the statement: a record claim (RecordClaims.h) and its text
// in the value arena.
struct ClaimedRow {
    std::uint32_t claim;
    ValueRef value;
};

// How VARIABLEMOMENTENTITY is read (RunScan.h), for the connection that lays it out.
TableReading entityReading(sqlite3* database);

// What the change rows join.
struct ChangeJoins {
    const StackMomentSet& execution;
    const Variables& variables;
    Values& values;
    RecordClaims& claims;
};

// The statement's rows of one run of VARIABLEMOMENTENTITY, in rowid order
// (the rows of one entity row by tree level).
struct ChangeRun {
    ReallocBuffer<ClaimedRow> rows;
    ReallocBuffer<std::uint32_t> ranks;  // of each row's STACKMOMENTID in the execution
    ReallocBuffer<int> steps;            // each row's TIMELINESTARTID, as the statement reads it
    bool ranksRise = true;               // no rank below the one before

    // Reads the run's rows; throws UnhandledShape on what the fast loader
    // does not reproduce.
    void read(const ThreadReader& reader, const TableReading& entities, const RowRange& rows,
              ChangeJoins& joins, SlowerRoads& slower);
    void clear() { *this = ChangeRun(); }
};

}  // namespace orvreplay::fastload
