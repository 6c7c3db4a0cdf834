#pragma once
// Every variable change of one execution, in the order the variable load
// statement of ReferenceStatements.h returns them: by STACKMOMENTID, then
// TREELEVEL, then the rowid of the VARIABLEMOMENTENTITY row. The runs of
// change rows (ChangeRows.h) come in rowid order; when their stack moments
// rise already (the common recording) they are taken as they are, else each
// row is placed by its stack moment's rank without comparing rows; either
// way the few rows of one stack moment are then ordered by tree level.

#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/timeline/VariableCache.h"

namespace orvreplay::fastload {

// What the change rows need of the tables they joined, once read: the
// VARIABLE rows, the claims, the value kinds, and where their texts moved.
struct JoinedTables {
    const Variables& variables;
    const RecordClaims& claims;
    TextPool types;
    Values::Moved moved;
    std::size_t moments;  // the execution's stack moments
};

// Appends the rows of `runs` (in rowid order) to `changes`, emptying the
// runs as it goes, with the records their claims stand for; each row is a
// step of `part`. Throws UnhandledShape when the cache is full.
void addChanges(std::vector<ChangeRun>& runs, const JoinedTables& tables, VariableCache& changes,
                MeterPart& part);

}  // namespace orvreplay::fastload
