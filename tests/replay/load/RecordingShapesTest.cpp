// The recording shapes of tests/support/RecordingShapes.h are what they
// claim, measured on the written tables by SQL: what every shape shares,
// and what sets each apart from the benchmark's own shape (which shows
// none of it).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::int64_t kSteps = 2000;

// The first column of the statement's first row, as a number.
double measured(sqlite3* database, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw std::runtime_error(sqlite3_errmsg(database));
    }
    const double value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_double(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

// Execution 1's moments in step order, with the level of the one before.
const std::string kMomentsInOrder =
    "SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, "
    "lag(STACKLEVEL) OVER (ORDER BY TIMELINEID) AS previousLevel FROM TIMELINE AS T "
    "JOIN STACK_MOMENT AS SM ON SM.ID = T.CURRENTSTACKMOMENTID "
    "JOIN STACK_FRAME AS SF ON SF.ID = SM.STACKFRAMEID JOIN SOURCE ON SOURCE.ID = SF.SOURCEID "
    "WHERE T.TARGETID = 1";

// The share of a table's rows, in storage order, whose `key` is lower than
// the row before's: rows stored in the order of `key` have none.
std::string shareDescending(const std::string& table, const std::string& key) {
    return "SELECT avg(k < p) FROM (SELECT " + key + " AS k, lag(" + key +
           ") OVER (ORDER BY rowid) AS p FROM " + table + ") WHERE p IS NOT NULL";
}

struct Claim {
    const char* shape;  // nullptr: every shape
    const char* what;
    std::string sql;
    double lowest;
    double highest;
};

std::vector<Claim> claims() {
    const double steps = static_cast<double>(kSteps);
    const double secondSteps = static_cast<double>(testsupport::secondExecutionSteps(kSteps));
    const double allSteps = steps + secondSteps;
    return {
        {nullptr, "execution 1 starts in MAIN of SRC001.QX, on line 1 at level 0",
         "SELECT SOURCENAME = 'SRC001.QX' AND FUNCTIONNAME = 'MAIN' AND SOURCELINE = 1 AND "
         "STACKLEVEL = 0 FROM (" +
             kMomentsInOrder + ") LIMIT 1",
         1, 1},
        {nullptr, "only the first step runs a line 1",
         "SELECT count(*) FROM STACK_MOMENT WHERE SOURCELINE = 1", 1, 1},
        {nullptr, "execution 1 has the steps asked for",
         "SELECT count(*) FROM TIMELINE WHERE TARGETID = 1", steps, steps},
        {nullptr, "execution 2 follows in the same tables",
         "SELECT count(*) FROM TIMELINE WHERE TARGETID = 2", secondSteps, secondSteps},
        {nullptr, "two changes a step", "SELECT count(*) FROM VARIABLEMOMENTENTITY", 2 * allSteps,
         2 * allSteps},
        // sparse-ids: sixteen variables a call of 30 steps, ids from one sequence.
        {"sparse-ids", "a variable set for every call", "SELECT count(*) FROM VARIABLE",
         16 * (allSteps / 30 - 1), 16 * (allSteps / 30 + 1)},
        {"sparse-ids", "half the variables' ids are 2^20 or more",
         "SELECT avg(ID >= 1048576) FROM VARIABLE", 0.5, 1},
        {"bench", "no variable id reaches 2^20", "SELECT avg(ID >= 1048576) FROM VARIABLE", 0, 0},
        {"sparse-ids", "no id is in two tables",
         "SELECT count(*) - count(DISTINCT ID) FROM (SELECT ID FROM TIMELINE UNION ALL SELECT ID "
         "FROM STACK_MOMENT UNION ALL SELECT ID FROM VARIABLE UNION ALL SELECT ID FROM "
         "VARIABLE_VALUE UNION ALL SELECT ID FROM VARIABLEMOMENTENTITY UNION ALL SELECT ID FROM "
         "SOURCE UNION ALL SELECT ID FROM STACK_FRAME)",
         0, 0},
        // unordered: a row of a lower tree level after one of a higher in its moment.
        {"unordered", "change rows out of tree-level order in their moment",
         "SELECT avg(m = pm AND t < pt) FROM (SELECT STACKMOMENTID AS m, TREELEVEL AS t, "
         "lag(STACKMOMENTID) OVER (ORDER BY E.rowid) AS pm, lag(TREELEVEL) OVER (ORDER BY "
         "E.rowid) AS pt FROM VARIABLEMOMENTENTITY AS E JOIN VARIABLE AS V ON V.ID = "
         "E.VARIABLEID)",
         0.05, 0.07},
        // shuffled: no table is stored in recorded order.
        {"shuffled", "stack moments out of step order",
         shareDescending("STACK_MOMENT", "TIMELINEID"), 0.3, 0.7},
        {"shuffled", "change rows out of step order",
         shareDescending("VARIABLEMOMENTENTITY", "TIMELINESTARTID"), 0.3, 0.7},
        {"shuffled", "value rows out of change order",
         shareDescending("(SELECT VALUEID AS rowid, TIMELINESTARTID FROM VARIABLEMOMENTENTITY)",
                         "TIMELINESTARTID"),
         0.3, 0.7},
        {"shuffled", "sources out of name order", shareDescending("SOURCE", "SOURCENAME"), 0.3,
         0.7},
        {"bench", "stack moments in step order", shareDescending("STACK_MOMENT", "TIMELINEID"), 0,
         0},
        {"bench", "change rows in step order",
         shareDescending("VARIABLEMOMENTENTITY", "TIMELINESTARTID"), 0, 0},
        // big-texts: one value in a hundred of 4 to 64 KiB, each distinct.
        {"big-texts", "values of 4 to 64 KiB",
         "SELECT avg(length(VALUEASSTRING) BETWEEN 4096 AND 65536) FROM VARIABLE_VALUE", 0.0095,
         0.0105},
        {"big-texts", "big values repeat none",
         "SELECT count(*) - count(DISTINCT VALUEASSTRING) FROM VARIABLE_VALUE WHERE "
         "length(VALUEASSTRING) >= 4096",
         0, 0},
        {"bench", "no value of 4 KiB",
         "SELECT max(length(VALUEASSTRING)) < 4096 FROM VARIABLE_VALUE", 1, 1},
        // deep: one call a step down to the depth and back.
        {"deep", "the recursion's depth", "SELECT max(STACKLEVEL) FROM (" + kMomentsInOrder + ")",
         static_cast<double>(testsupport::recursionDepth(kSteps)),
         static_cast<double>(testsupport::recursionDepth(kSteps))},
        {"deep", "one level a step",
         "SELECT min(abs(STACKLEVEL - previousLevel)) = 1 AND max(abs(STACKLEVEL - "
         "previousLevel)) = 1 FROM (" +
             kMomentsInOrder + ")",
         1, 1},
        {"bench", "calls three levels deep", "SELECT max(STACKLEVEL) FROM STACK_MOMENT", 3, 3},
        // wide-array: one array of an element a step.
        {"wide-array", "elements of ARR in execution 1",
         "SELECT count(DISTINCT E.VARIABLEID) FROM VARIABLEMOMENTENTITY AS E JOIN VARIABLE AS A "
         "ON A.ID = E.PARENTID WHERE A.NAME = 'ARR' AND E.TIMELINESTARTID <= " +
             std::to_string(kSteps),
         steps, steps},
        {"wide-array", "no call", "SELECT max(STACKLEVEL) FROM STACK_MOMENT", 0, 0},
    };
}

TEST(RecordingShapes, EachShapeIsWhatItClaims) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const std::string path = testsupport::testTmpDir() + "/" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, kSteps, path));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        for (const Claim& claim : claims()) {
            if (claim.shape != nullptr && shape != claim.shape) continue;
            SCOPED_TRACE(claim.what);
            const double value = measured(database, claim.sql);
            EXPECT_GE(value, claim.lowest);
            EXPECT_LE(value, claim.highest);
        }
        sqlite3_close(database);
    }
}

TEST(RecordingShapes, AnUnknownShapeOrNoStepsIsRefused) {
    const std::string path = testsupport::testTmpDir() + "/refused.rpl";
    EXPECT_THROW(testsupport::writeShapedRecording("round", 10, path), std::invalid_argument);
    EXPECT_THROW(testsupport::writeShapedRecording("bench", 0, path), std::invalid_argument);
}

// The benchmark's script and the bench shape write the same rows.
TEST(RecordingShapes, TheBenchShapeIsTheBenchmarkScriptsRecording) {
    const std::string dir = testsupport::testTmpDir();
    const std::string script = std::string(QX_SOURCE_DIR) + "/bench/make_recording.sh";
    ASSERT_EQ(std::system((script + " 300 " + dir + "/script.rpl").c_str()), 0);
    testsupport::writeShapedRecording("bench", 300, dir + "/shape.rpl");
    const auto dumped = [](const std::string& path) {
        const std::string out = path + ".sql";
        EXPECT_EQ(std::system(("sqlite3 " + path + " .dump > " + out).c_str()), 0);
        return testsupport::readFile(out);
    };
    const std::string expected = dumped(dir + "/script.rpl");
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_EQ(dumped(dir + "/shape.rpl"), expected);
}

}  // namespace
