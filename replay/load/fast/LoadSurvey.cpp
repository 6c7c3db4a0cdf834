#include "replay/load/fast/LoadSurvey.h"

#include <algorithm>
#include <limits>
#include <string>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

const char* const kScannedTableNames[kScannedTables] = {
    "TIMELINE", "SOURCE",         "STACK_FRAME",         "STACK_MOMENT",
    "VARIABLE", "VARIABLE_VALUE", "VARIABLEMOMENTENTITY"};

namespace {

constexpr std::uint64_t kMostRowsCounted = std::uint64_t{1} << 40;

// Every min() and max() a sub-query of its own: SQLite reads a lone min or
// max of the rowid at one end of the b-tree, but scans the table for both
// at once.
std::string surveySql() {
    std::string sql =
        "SELECT (SELECT page_count FROM pragma_page_count()), "
        "(SELECT page_size FROM pragma_page_size())";
    for (const char* table : kScannedTableNames) {
        sql += std::string(", (SELECT min(rowid) FROM ") + table + ")";
        sql += std::string(", (SELECT max(rowid) FROM ") + table + ")";
    }
    return sql;
}

constexpr int kFirstRowidColumn = 2;

}  // namespace

RecordingSurvey surveyRecording(sqlite3* database) {
    SqliteStatement survey(database, surveySql());
    if (!survey.nextRow()) {
        throw UnhandledShape(std::string("the recording's tables cannot be surveyed: ") +
                             sqlite3_errmsg(database));
    }
    RecordingSurvey found;
    const std::int64_t pages = survey.integer64(0);
    const std::int64_t pageSize = survey.integer64(1);
    // Both small on any file SQLite opens; bounded all the same.
    if (pages > 0 && pageSize > 0 && pages <= std::numeric_limits<std::int64_t>::max() / pageSize)
        found.fileBytes = pages * pageSize;
    for (std::size_t table = 0; table < kScannedTables; ++table) {
        const int first = kFirstRowidColumn + 2 * static_cast<int>(table);
        if (survey.type(first) != SQLITE_INTEGER) continue;  // an empty table
        RowRange& rows = found.rows[table];
        rows = RowRange{survey.integer64(first), survey.integer64(first + 1)};
        // Capped so that a hostile rowid cannot overflow the sum.
        found.rowsToScan += std::min(rows.span(), kMostRowsCounted);
    }
    return found;
}

}  // namespace orvreplay::fastload
