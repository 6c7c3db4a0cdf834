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

#include "replay/timeline/Timeline.h"

namespace orvreplay {

// The moments of the execution, as the timeline statement returns them,
// and every variable change, as the variable load statement returns them
// (stopping early, keeping what it read, when the cache is full), into a
// finished timeline.
std::shared_ptr<const Timeline> loadTimelineByStatements(sqlite3* database,
                                                         const std::string& executionId);

class SqliteStatement;

// The same statements compiled once on a connection, for a database read
// again and again (each load reads it as it is then) whose schema stays
// what it was when they were compiled.
class ReferenceStatements {
  public:
    explicit ReferenceStatements(sqlite3* database);
    ~ReferenceStatements();
    ReferenceStatements(const ReferenceStatements&) = delete;
    ReferenceStatements& operator=(const ReferenceStatements&) = delete;

    std::shared_ptr<const Timeline> load(const std::string& executionId);

  private:
    std::unique_ptr<SqliteStatement> moments;  // none when no form compiles
    std::unique_ptr<SqliteStatement> changes;  // likewise
};

}  // namespace orvreplay
