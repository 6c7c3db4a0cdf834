// What the fast recording loader finds in a recording before it loads it,
// and what sets the recording's shape apart, as "name: value" lines:
//   - the loader's own survey (the rowid spans it splits and bounds, the rows
//     it expects to scan, the file's size) and its shape check (handled, or
//     the reason it leaves the recording to the reference statements);
//   - measured by SQL: the variables and their ids, the change rows out of
//     tree-level order within their stack moment, the large texts, the
//     deepest call and the widest array.
//
// Usage: bench_shape_survey RECORDING

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "replay/load/RecordingShape.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/LoadValues.h"

namespace {

struct Figure {
    const char* name;
    const char* sql;
};

const Figure kFigures[] = {
    {"variables", "SELECT count(*) FROM VARIABLE"},
    {"variable ids at 2^20 or more",
     "SELECT printf('%.1f%%', 100.0 * avg(ID >= 1048576)) FROM VARIABLE"},
    {"largest variable id", "SELECT max(ID) FROM VARIABLE"},
    {"change rows", "SELECT count(*) FROM VARIABLEMOMENTENTITY"},
    {"change rows below the tree level of the row before in their moment",
     "SELECT printf('%d (%.2f%%)', sum(m = pm AND t < pt), 100.0 * avg(m = pm AND t < pt)) FROM "
     "(SELECT STACKMOMENTID AS m, TREELEVEL AS t, lag(STACKMOMENTID) OVER (ORDER BY E.rowid) AS "
     "pm, lag(TREELEVEL) OVER (ORDER BY E.rowid) AS pt FROM VARIABLEMOMENTENTITY AS E JOIN "
     "VARIABLE AS V ON V.ID = E.VARIABLEID)"},
    {"stack moments stored out of step order",
     "SELECT printf('%.1f%%', 100.0 * avg(k < p)) FROM (SELECT TIMELINEID AS k, lag(TIMELINEID) "
     "OVER (ORDER BY rowid) AS p FROM STACK_MOMENT) WHERE p IS NOT NULL"},
    {"value texts of 4 KiB or more, largest",
     "SELECT printf('%d, %d bytes', count(*), coalesce(max(length(VALUEASSTRING)), 0)) FROM "
     "VARIABLE_VALUE WHERE length(VALUEASSTRING) >= 4096"},
    {"deepest stack level", "SELECT max(STACKLEVEL) FROM STACK_MOMENT"},
    {"most elements or members of one variable",
     "SELECT max(n) FROM (SELECT count(DISTINCT VARIABLEID) AS n FROM VARIABLEMOMENTENTITY WHERE "
     "PARENTID <> 0 GROUP BY PARENTID)"},
};

std::string textOf(sqlite3* database, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text = "(unreadable)";
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement, 0);
        text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    }
    sqlite3_finalize(statement);
    return text;
}

void printRows(const char* table, const orvreplay::fastload::RowRange& rows) {
    std::printf("loader survey, %s rowids: %lld..%lld\n", table, static_cast<long long>(rows.first),
                static_cast<long long>(rows.last));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORDING\n", argv[0]);
        return 2;
    }
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        sqlite3_close(database);
        return 1;
    }
    try {
        orvreplay::fastload::requireHandledShape(database);
        std::printf("loader shape check: handled\n");
        const orvreplay::fastload::RecordingSurvey survey =
            orvreplay::fastload::surveyRecording(database);
        for (std::size_t table = 0; table < orvreplay::fastload::kScannedTables; ++table) {
            printRows(orvreplay::fastload::kScannedTableNames[table], survey.rows[table]);
        }
        std::printf("loader survey, rows to scan: %llu\n",
                    static_cast<unsigned long long>(survey.rowsToScan));
        std::printf("loader survey, file: %.1f MiB\n",
                    static_cast<double>(survey.fileBytes) / (1024.0 * 1024.0));
    } catch (const orvreplay::fastload::UnhandledShape& shape) {
        std::printf("loader shape check: left to the statements: %s\n", shape.what());
    }
    for (const Figure& figure : kFigures)
        std::printf("%s: %s\n", figure.name, textOf(database, figure.sql).c_str());
    sqlite3_close(database);
    return 0;
}
