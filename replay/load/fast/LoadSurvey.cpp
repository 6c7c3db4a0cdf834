#include "replay/load/fast/LoadSurvey.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

namespace {

// The tables the scans read, each counted by its largest rowid.
const char* const kScannedTables[] = {
    "TIMELINE", "SOURCE",         "STACK_FRAME",         "STACK_MOMENT",
    "VARIABLE", "VARIABLE_VALUE", "VARIABLEMOMENTENTITY"};
// The tables (by their place above) whose first rowid is read as well, in
// the order of the survey's fields.
constexpr std::size_t kBoundedTables[] = {0, 3, 6};

constexpr std::uint64_t kMostRowsCounted = std::uint64_t{1} << 40;

// Every min() and max() a sub-query of its own: SQLite reads a lone min or
// max of the rowid at one end of the b-tree, but scans the table for both
// at once.
std::string surveySql() {
    std::string sql =
        "SELECT (SELECT page_count FROM pragma_page_count()), "
        "(SELECT page_size FROM pragma_page_size())";
    for (const char* table : kScannedTables)
        sql += std::string(", (SELECT max(rowid) FROM ") + table + ")";
    for (const std::size_t table : kBoundedTables)
        sql += std::string(", (SELECT min(rowid) FROM ") + kScannedTables[table] + ")";
    return sql;
}

constexpr int kFirstMaxColumn = 2;
constexpr int kFirstMinColumn = kFirstMaxColumn + static_cast<int>(std::size(kScannedTables));

TimelineRows rowsOf(const SqliteStatement& survey, int bounded) {
    const int first = kFirstMinColumn + bounded;
    if (survey.type(first) != SQLITE_INTEGER) return TimelineRows{1, 0};
    const int last = kFirstMaxColumn + static_cast<int>(kBoundedTables[bounded]);
    return TimelineRows{survey.integer64(first), survey.integer64(last)};
}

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
    for (int column = kFirstMaxColumn; column < kFirstMinColumn; ++column) {
        // Capped so that a hostile rowid cannot overflow the sum.
        const std::int64_t rowid = survey.integer64(column);
        if (rowid > 0) found.rowsToScan += std::min<std::uint64_t>(rowid, kMostRowsCounted);
    }
    found.timeline = rowsOf(survey, 0);
    found.stackMoments = rowsOf(survey, 1);
    found.entities = rowsOf(survey, 2);
    return found;
}

}  // namespace orvreplay::fastload
