#pragma once
// Every variable change of one execution, in the order the variable load
// statement of ReferenceStatements.h returns them: by STACKMOMENTID, then
// TREELEVEL, then the rowid of the VARIABLEMOMENTENTITY row. The runs of
// change rows (ChangeRows.h) come in rowid order; when their stack moments
// rise already (the common recording) they are taken as they are, else each
// row is placed by its stack moment's rank without comparing rows; either
// way the few rows of one stack moment are then ordered by tree level.

#include <memory>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/timeline/VariableCache.h"

namespace orvreplay::fastload {

// What the change rows need of the tables they joined: the VARIABLE rows,
// the claims and the value kinds.
struct JoinedTables {
    const Variables& variables;
    const RecordClaims& claims;
    const TextPool& types;
};

// The changes of the runs appended as the runs come, in rowid order (the
// common recording stores them by stack moment): a run is appended while
// its stack moments keep rising, and emptied. The first run that breaks
// that stops the stream; the load then places every run by addChanges.
class ChangeStream {
  public:
    ChangeStream(const JoinedTables& tables, VariableCache& changes);
    ~ChangeStream();
    ChangeStream(const ChangeStream&) = delete;
    ChangeStream& operator=(const ChangeStream&) = delete;

    // Appends the next run in rowid order, each row a step of `part`; false,
    // appending nothing, once the stream is broken.
    bool add(ChangeRun& run, MeterPart& part);
    // Once every run came: appends the rows held back for the stack moment
    // of the last, unless the stream broke.
    void finish();
    bool broken() const { return stopped; }

  private:
    class Groups;
    std::unique_ptr<Groups> groups;
    bool any = false;
    std::uint32_t lastRank = 0;
    bool stopped = false;
};

// Appends the rows of `runs` (in rowid order) to `changes`, emptying the
// runs as it goes, each naming the record its claim stands for (addRecords
// makes them); each row is a step of `part`. Throws UnhandledShape when the
// cache is full.
void addChanges(std::vector<ChangeRun>& runs, const JoinedTables& tables, VariableCache& changes,
                MeterPart& part);

// Once every change is appended: the cache's records, one per VARIABLE row
// (numbered as the rows; empty for a row no change joins) and one per
// further claim, with their texts interned.
void addRecords(const JoinedTables& tables, VariableCache& changes);

}  // namespace orvreplay::fastload
