#include "replay/load/fast/ExecutionMoments.h"

#include <cstdint>
#include <unordered_map>

#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"
#include "replay/load/fast/TableScan.h"

namespace orvreplay::fastload {

namespace {

// The statement's own comparison, on one row, and on every row.
const char* const kTargetProbe = "SELECT TARGETID = ?1 FROM TIMELINE WHERE rowid = ?2";
const char* const kTargetFeed =
    "SELECT NULL FROM TIMELINE NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND "
    "qx_feed(rowid, CURRENTSTACKMOMENTID, TARGETID = ?3)";
// Beyond this many rows evaluated one by one, SQLite compares on every row.
constexpr int kMostProbes = 4096;

// Whether a TIMELINE row (rowid, CURRENTSTACKMOMENTID, TARGETID) is one of
// the execution's, as the statement's `TARGETID = ?` decides with the id
// bound as text: SQLite's affinity rules make "7", "007" and "7.0" match an
// integer 7 in one column and not in another. So SQLite itself evaluates
// that comparison, on the first row holding each distinct integer TARGETID
// (an execution's rows repeat it) and on every row holding another kind of
// value; `exhausted` tells when that took too many rows.
class TargetMatch {
  public:
    TargetMatch(sqlite3* database, const std::string& executionId)
        : probe(database, kTargetProbe, "TIMELINE") {
        probe.bindText(1, executionId);
    }

    bool exhausted() const { return probes > kMostProbes; }

    // The row's rowid, CURRENTSTACKMOMENTID and TARGETID, as fed.
    template <typename Row>
    bool matches(const Row& row) {
        const int type = row.type(2);
        if (type == SQLITE_NULL) return false;  // NULL = ? is NULL, which the WHERE drops
        if (type != SQLITE_INTEGER) return evaluate(row.integer64(0));
        const std::int64_t target = row.integer64(2);
        if (known && target == lastTarget) return lastResult;
        auto found = results.find(target);
        if (found == results.end()) {
            found = results.emplace(target, evaluate(row.integer64(0))).first;
        }
        known = true;
        lastTarget = target;
        lastResult = found->second;
        return lastResult;
    }

  private:
    // TARGETID = ? is 1, 0 or NULL; the WHERE keeps 1 only.
    bool evaluate(std::int64_t rowid) {
        ++probes;
        probe.reset();
        probe.bindInteger(2, rowid);
        if (!probe.next()) throw UnhandledShape("a TIMELINE row could not be read again");
        return sqlite3_column_type(probe.get(), 0) == SQLITE_INTEGER &&
               sqlite3_column_int64(probe.get(), 0) != 0;
    }

    TableScan probe;
    int probes = 0;
    std::unordered_map<std::int64_t, bool> results;  // by integer TARGETID
    bool known = false;
    std::int64_t lastTarget = 0;
    bool lastResult = false;
};

// Adds a TIMELINE row's CURRENTSTACKMOMENTID to the set.
void addStackMoment(JoinKey id, StackMomentSet& execution) {
    if (id.kind == JoinKey::Integer) execution.add(id.value);
    if (id.kind == JoinKey::Other) execution.noteOtherValue();
}

// With SQLite comparing on every row: for timelines whose TARGETIDs rarely repeat.
void readEveryTarget(sqlite3* database, const std::string& executionId, const RowRange& rows,
                     StackMomentSet& execution) {
    RowFeed feed(database, kTargetFeed, "TIMELINE");
    feed.bindRange(rows);
    feed.bindText(3, executionId);
    feed.forEach([&](sqlite3_value* const* row) {
        // TARGETID = ? is 1, 0 or NULL; the WHERE keeps 1 only.
        if (sqlite3_value_type(row[1]) == SQLITE_INTEGER && sqlite3_value_int64(row[1]) != 0)
            addStackMoment(joinKeyOf(row[0]), execution);
        return true;
    });
}

}  // namespace

TableReading timelineReading(sqlite3* database) {
    return tableReading(database, "TIMELINE",
                        {{"rowid", Accepts::Integer},
                         {"CURRENTSTACKMOMENTID", Accepts::Integer},
                         {"TARGETID", Accepts::Any}});
}

void readExecutionMoments(const ThreadReader& reader, const TableReading& timeline,
                          const std::string& executionId, const RowRange& rows,
                          StackMomentSet& execution, SlowerRoads& slower) {
    if (rows.empty()) return;
    TargetMatch target(reader.database, executionId);
    bool exhausted = false;
    scanRun(
        reader, timeline, rows, slower,
        [&](const auto& row) {
            if (target.matches(row)) addStackMoment(row.key(1), execution);
            exhausted = target.exhausted();
            return !exhausted;
        },
        [&] { execution = StackMomentSet(); });
    if (!exhausted) return;
    execution = StackMomentSet();
    readEveryTarget(reader.database, executionId, rows, execution);
}

}  // namespace orvreplay::fastload
