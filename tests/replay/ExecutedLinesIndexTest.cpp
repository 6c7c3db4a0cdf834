// The executed-lines index that answers breakpoint checks must keep and
// refuse exactly what the per-breakpoint statement "... AND SOURCENAME = ?
// AND SOURCELINE = ?" would, whatever the declared type of the line column
// and whatever kind of value a recording stored in it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "replay/ReplayHalvornEmulator.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

// The statement the index stands in for, run on its own connection.
bool perBreakpointQuery(const std::string& path, const std::string& source, int line) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT 1 as BREAKPOINT_POSSIBLE FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON "
        " SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID WHERE  SM.ID IN (SELECT "
        "CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY CURRENTSTACKMOMENTID)  AND "
        "SOURCENAME = ? AND SOURCELINE = ?  ORDER BY TIMELINEID ";
    bool possible = false;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, "1", -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, source.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, line);
        possible = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return possible;
}

// One moment per stored line value, all of execution 1 in MAIN.QX.
std::string recordingSql(const std::string& lineType, const std::vector<std::string>& lines) {
    std::string sql =
        "CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);"
        "CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);"
        "CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE " +
        lineType +
        ", STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);"
        "CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID "
        "INTEGER);"
        "INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');"
        "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');";
    int id = 1;
    for (const std::string& line : lines) {
        const std::string n = std::to_string(id++);
        sql += "INSERT INTO STACK_MOMENT VALUES (" + n + ", 1, " + line + ", 0, " + n + ", " + n +
               ");INSERT INTO TIMELINE VALUES (" + n + ", 1, " + n + ");";
    }
    return sql;
}

TEST(ExecutedLinesIndex, AgreesWithThePerBreakpointStatementForEveryColumnType) {
    const std::vector<std::string> declaredTypes = {
        "INTEGER", "TEXT", "VARCHAR(12)", "CLOB", "", "NUMERIC", "REAL", "BLOB", "POINT"};
    // Stored values: integers, their texts in canonical and other spellings,
    // reals, values beyond an int, and kinds that never equal a number.
    const std::vector<std::string> storedLines = {
        "12",   "'13'",        "'014'",      "' 15'",       "'16.0'",  "17.0",    "'-3'", "-4",
        "'0'",  "'-0'",        "'18a'",      "NULL",        "x'3139'", "20.5",    "'+21'",
        "2147483647", "'2147483648'", "4294967308", "'-2147483648'"};
    const std::vector<int> checkedLines = {12, 13, 14, 15, 16, 17, -3, -4, 0, 18, 19, 20, 21,
                                           2147483647, -2147483647 - 1, 1, 22};
    int kept = 0;
    int refused = 0;
    for (const std::string& declared : declaredTypes) {
        const std::string path = testsupport::testTmpDir() + "/lines.rpl";
        testsupport::buildDatabase(path, recordingSql(declared, storedLines));
        orvreplay::ReplayHalvornEmulator emulator(path, "1");
        for (int line : checkedLines) {
            SCOPED_TRACE("SOURCELINE " + declared + ", line " + std::to_string(line));
            const bool expected = perBreakpointQuery(path, "MAIN.QX", line);
            EXPECT_EQ(emulator.validBreakpoint("MAIN.QX", line), expected);
            (expected ? kept : refused) += 1;
        }
    }
    // Both answers occur, so the table exercises keeping and refusing.
    EXPECT_GT(kept, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
