#pragma once
// Every variable change of one execution read by plain scans of VARIABLE,
// VARIABLE_VALUE and VARIABLEMOMENTENTITY, then joined, filtered and
// ordered in memory exactly as the variable load statement of
// ReferenceStatements.h returns them: ordered by STACKMOMENTID, then TREELEVEL,
// then the rowid of the VARIABLEMOMENTENTITY row.

#include <sqlite3.h>

#include <functional>
#include <string>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/timeline/VariableCache.h"

namespace orvreplay::fastload {

// How VARIABLE_VALUE is read alongside the entity rows.
enum class ValueReading {
    OwnThread,       // by a thread of its own, on its own connection
    ThisConnection,  // by this thread, on `database` (a small recording)
};

// Appends the execution's changes to `changes` (empty at first), as the
// variable load statement returns them. `database` is a read-only
// connection on the recording at `path`, on which the value reader's
// thread opens its own; `survey` bounds the room reserved. The tables that do not depend on the
// execution are read first; then `execution` is called for its stack moments (it may wait for
// them). Throws UnhandledShape on what it does not reproduce.
void loadChanges(sqlite3* database, const std::string& path, const RecordingSurvey& survey,
                 const std::function<const StackMomentSet&()>& execution, VariableCache& changes,
                 ValueReading values = ValueReading::OwnThread);

}  // namespace orvreplay::fastload
