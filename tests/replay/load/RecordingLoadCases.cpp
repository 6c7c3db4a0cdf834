/*
 * Supplies SQL scripts that make small recordings, and a table of cases, each pairing a script and
 * an execution id with the load path it is expected to take. Nothing here opens a database: a case
 * carries text, which runs only when a test hands it to a database builder. Both script functions
 * start from the common schema, insert the same fixed rows and append the caller's statements,
 * which bend those rows into an odd shape. The case table is assembled mostly from these, so a
 * change to the fixed rows alters nearly all the cases and whatever a test expects of their lines
 * and ids.
 */
#include "tests/replay/load/RecordingLoadCases.h"

#include "tests/support/Recording.h"
#include "tests/support/ReplayFixture.h"

namespace replaytest {

using orvreplay::LoadPath;

namespace {

// Two sources, three frames; execution 1 has six moments (a call two levels
// deep and the returns), execution 2 two; changes of locals, an array and its
// elements, a static, and one change of execution 2.
const std::string kRows = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2024-01-01'), (2, 'LIB.QX', '2024-01-01');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'CALC'), (3, 2, 'HELPER');
INSERT INTO STACK_MOMENT VALUES
  (1, 1, 10, 0, 1, 1700000000001), (2, 1, 11, 0, 2, 1700000000002), (3, 2, 5, 1, 3, 1700000000003),
  (4, 3, 7, 2, 4, 1700000000004), (5, 2, 6, 1, 5, 1700000000005), (6, 1, 12, 0, 6, 1700000000006),
  (7, 1, 10, 0, 1, 1700000000100), (8, 2, 5, 1, 2, 1700000000101);
INSERT INTO TIMELINE VALUES (1, 1, 1), (2, 1, 2), (3, 1, 3), (4, 1, 4), (5, 1, 5), (6, 1, 6),
  (7, 2, 7), (8, 2, 8);
INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'NTOTAL', 0), (2, 'LOCAL', 'AITEMS', 0), (3, 'LOCAL', '1', 1),
  (4, 'LOCAL', '2', 1), (5, 'STATIC', 'NCALLS', 0), (6, 'PRIVATE', 'CNAME', 0);
INSERT INTO VARIABLE_VALUE VALUES (1, 'Numeric', '0'), (2, 'Array', '{...}'), (3, 'Numeric', '10'),
  (4, 'Numeric', '20'), (5, 'Numeric', '1'), (6, 'Character', 'Anne'), (7, 'Numeric', '5'),
  (8, 'Character', 'Bob');
INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0), (2, 2, 2, 2, 2, 0), (3, 3, 3, 2, 2, 2),
  (4, 4, 4, 2, 2, 2), (5, 5, 5, 3, 3, 0), (6, 6, 6, 4, 4, 0), (7, 1, 7, 6, 6, 0), (8, 6, 8, 7, 1, 0);
)sql";

}  // namespace

// Gives the ordinary recording with the caller's statements applied to it. Callers address rows by
// the ids kRows gives them, so those ids must stay put: TIMELINE rows 1 to 6 place moments 1 to 6
// in execution 1, rows 7 and 8 place moments 7 and 8 in execution 2. Changes 2, 3 and 4 belong to
// moment 2 and set an array and its elements 1 and 2, to 10 and 20. Change n uses value n, so
// deleting values 1, 4 and 8 leaves changes 1, 4 and 8 without one.
std::string recording(const std::string& changes) {
    return testsupport::recordingSchemaSql() + kRows + changes;
}

// Makes the same recording with one table declared otherwise, for shapes that changes to rows
// cannot give: other affinities, ids that may repeat, WITHOUT ROWID, another collation. The
// declaration is all that follows the table's name, parentheses included. kRows inserts without
// naming columns, so a declaration must keep their number and order: six for STACK_MOMENT, four
// for VARIABLE, three for SOURCE, STACK_FRAME and TIMELINE. That is why the case of a missing
// column declares all six and drops TIMESTAMP afterwards, in its changes; a declaration of five
// would make the INSERT fail.
std::string recordingWith(const std::string& table, const std::string& declaration,
                          const std::string& changes) {
    return testsupport::recordingSchemaSql() + "DROP TABLE " + table + "; CREATE TABLE " + table +
           " " + declaration + ";" + kRows + changes;
}

namespace {

// A small recording of the benchmark's shape: 600 steps in 40 sources, the
// stack level climbing in runs, two changes per step (a variable of its own
// and an element), paired time stamps, and a second execution after it.
const std::string kBenchShaped = testsupport::recordingSchemaSql() + R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO SOURCE SELECT i, printf('SRC%03d.QX', i), '2024-01-01' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
INSERT INTO STACK_FRAME SELECT i + 1, i / 5 + 1, CASE WHEN i % 5 = 0 THEN 'MAIN' ELSE 'FUNC' || (i % 5) END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 620)
INSERT INTO STACK_MOMENT SELECT i, ((i / 20) % 40) * 5 + (i % 80) / 20 + 1, 2 + (i * 31) % 400,
  (i % 80) / 20, i, 1700000000 + i / 2 FROM n;
INSERT INTO TIMELINE SELECT ID, CASE WHEN ID <= 600 THEN 1 ELSE 2 END, ID FROM STACK_MOMENT;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 16 * 200 - 1)
INSERT INTO VARIABLE SELECT i + 1, CASE WHEN i % 16 = 6 THEN 'STATIC' ELSE 'LOCAL' END,
  CASE WHEN i % 16 >= 9 THEN CAST(i % 16 - 8 AS TEXT) ELSE 'V' || (i % 16) END,
  CASE WHEN i % 16 >= 9 THEN 1 ELSE 0 END FROM n;
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1240)
INSERT INTO VARIABLE_VALUE SELECT k, CASE WHEN k % 3 = 0 THEN 'Character' ELSE 'Numeric' END,
  CASE WHEN k % 3 = 0 THEN 'Item-' || k ELSE printf('%d.%02d', k, k % 100) END FROM n;
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1240)
INSERT INTO VARIABLEMOMENTENTITY SELECT k, ((k + 1) / 2 % 200) * 16 + CASE WHEN k % 2 = 1 THEN k % 9 ELSE 9 + k % 7 END + 1,
  k, (k + 1) / 2, (k + 1) / 2, CASE WHEN k % 2 = 1 THEN 0 ELSE ((k + 1) / 2 % 200) * 16 + 1 END FROM n;
)sql";

}  // namespace

// Gives each case as a name, a script, the execution id to load and the path expected, in that
// order. The list is built afresh on each call and its scripts are plain strings, so a test can
// build a database from one case as often as it needs. The expected path is more than a label: the
// held recording test picks out the cases marked fast and expects them to load that way on one
// thread and on several, so a new fast case is run there too. Fast does not imply moments:
// execution 9 has no TIMELINE row and is still marked fast.
std::vector<LoadCase> loadCases() {
    // For recordings that may be odd yet must load on the fast path, with the matches SQLite's own
    // comparisons give. The bound text 001 meets an integer TARGETID as 1, through the column's
    // affinity; against a text TARGETID it stays text, so only row 3, changed to '001', matches.
    // An untyped TARGETID converts nothing, so for id 1 only rows 2 and 4, set to '1', match. Of
    // the 5000 added rows whose TARGETIDs rarely repeat, i = 1000, 2000, 3000, 4000 and 5000 fall
    // in execution 1, and i % 9 + 1 makes them name moments 2 to 6 a second time.
    const LoadPath fast = LoadPath::Fast;
    // For recordings expected to go to the SQL statements. Several differ from a fast case in one
    // detail, so the two should be changed together. A second variable 5 at tree level 0 stays
    // fast when it is also NCALLS, as either row reads the same, but not when it is OTHER; a
    // second value 3 stays fast with 10, not with 11. The text 'z' as a change's STACKMOMENTID is
    // fast while no TIMELINE row holds it, and goes to the statements once a row of execution 1
    // names 'z' too, because the two texts could then match.
    const LoadPath statements = LoadPath::Statements;
    // In the benchmark-shaped script, moments 1 to 600 go to execution 1 and 601 to 620 to
    // execution 2, with two changes each. For k = 1 and 2, (k + 1) / 2 is 1 in integer division,
    // so both belong to moment 1: the first sets variable 16 + 1 + 1 = 18, named V1, the second
    // variable 16 + 9 + 2 + 1 = 28, the element named 3, with parent 17. Among the order cases,
    // adding 100 to the id of change 2 puts the array behind its elements, and 7 - STACKMOMENTID
    // turns moments 1, 2, 2, 2, 3, 4, 6 into 6, 5, 5, 5, 4, 3, 1.
    return {
        // Ordinary recordings.
        {"ordinary recording", recording(), "1", fast},
        {"its second execution", recording(), "2", fast},
        {"an execution it does not hold", recording(), "9", fast},
        {"the replay fixture",
         replaytest::recordingSql(
             {{"M.QX", "MAIN", 1, 0}, {"A.QX", "A", 10, 1}, {"M.QX", "MAIN", 2, 0}},
             {{1, "N", "1"}, {2, "N", "2"}, {3, "S", "x", "STATIC"}}),
         "1", fast},
        {"benchmark-shaped", kBenchShaped, "1", fast},
        {"benchmark-shaped, second execution", kBenchShaped, "2", fast},
        {"indexes on every key",
         recording("CREATE INDEX a ON TIMELINE (TARGETID, CURRENTSTACKMOMENTID);"
                   "CREATE INDEX b ON STACK_MOMENT (STACKFRAMEID, TIMELINEID DESC);"
                   "CREATE INDEX c ON VARIABLEMOMENTENTITY (STACKMOMENTID DESC);"),
         "1", fast},

        // The execution id, bound as text, against TARGETID.
        {"execution id 001 against an integer", recording(), "001", fast},
        {"execution id 1.0 against an integer", recording(), "1.0", fast},
        {"execution id ' 1' against an integer", recording(), " 1", fast},
        {"execution id 1e0 against an integer", recording(), "1e0", fast},
        {"execution id that is no number",
         recording("UPDATE TIMELINE SET TARGETID = 'run' WHERE ID > 6;"), "run", fast},
        {"execution id against an untyped TARGETID",
         recordingWith("TIMELINE",
                       "(ID INTEGER PRIMARY KEY, TARGETID, CURRENTSTACKMOMENTID INTEGER)",
                       "UPDATE TIMELINE SET TARGETID = '1' WHERE ID IN (2, 4);"),
         "1", fast},
        {"execution id 001 against a text TARGETID",
         recordingWith("TIMELINE",
                       "(ID INTEGER PRIMARY KEY, TARGETID TEXT, CURRENTSTACKMOMENTID INTEGER)",
                       "UPDATE TIMELINE SET TARGETID = '001' WHERE ID = 3;"),
         "001", fast},
        {"TARGETIDs that rarely repeat",
         recording("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                   "INSERT INTO TIMELINE SELECT 100 + i, CASE WHEN i % 1000 = 0 THEN 1.0 ELSE 1000 "
                   "+ i END, "
                   "i % 9 + 1 FROM n;"),
         "1", fast},
        {"TARGETID of every kind",
         recording("UPDATE TIMELINE SET TARGETID = NULL WHERE ID = 1; UPDATE TIMELINE SET TARGETID "
                   "= 1.0 WHERE ID = 2;"
                   "UPDATE TIMELINE SET TARGETID = X'31' WHERE ID = 3; UPDATE TIMELINE SET "
                   "TARGETID = 1.5 WHERE ID = 4;"),
         "1", fast},

        // Values stored with other types than declared.
        {"texts in integer columns",
         recording("UPDATE STACK_MOMENT SET SOURCELINE = 'abc' WHERE ID = 2;"
                   "UPDATE STACK_MOMENT SET STACKLEVEL = '2x' WHERE ID = 3;"
                   "UPDATE VARIABLEMOMENTENTITY SET TIMELINESTARTID = '4q', PARENTID = '1.5' WHERE "
                   "ID = 6;"
                   "UPDATE VARIABLE SET TREELEVEL = 'deep' WHERE ID = 4;"),
         "1", fast},
        {"SOURCELINE as text, real and blob",
         recording("UPDATE STACK_MOMENT SET SOURCELINE = '12' || 'a' WHERE ID = 1;"
                   "UPDATE STACK_MOMENT SET SOURCELINE = 7.9 WHERE ID = 2;"
                   "UPDATE STACK_MOMENT SET SOURCELINE = X'3933' WHERE ID = 3;"),
         "1", fast},
        {"TIMESTAMP as real, text, NULL and blob",
         recording("UPDATE STACK_MOMENT SET TIMESTAMP = 1.5 WHERE ID = 1;"
                   "UPDATE STACK_MOMENT SET TIMESTAMP = '2024-01-01 10:00' WHERE ID = 2;"
                   "UPDATE STACK_MOMENT SET TIMESTAMP = NULL WHERE ID = 3;"
                   "UPDATE STACK_MOMENT SET TIMESTAMP = X'00FF' WHERE ID = 4;"),
         "1", fast},
        {"numbers in text columns and texts of bytes",
         recording("UPDATE SOURCE SET SOURCENAME = 42 WHERE ID = 2; UPDATE STACK_FRAME SET "
                   "FUNCTIONNAME = 1.25 WHERE ID = 3;"
                   "UPDATE VARIABLE SET NAME = CAST(X'C328FFFE' AS TEXT) WHERE ID = 1;"
                   "UPDATE VARIABLE_VALUE SET VALUEASSTRING = X'006100' WHERE ID = 6;"
                   "UPDATE VARIABLE_VALUE SET TYPE = 7 WHERE ID = 3;"),
         "1", fast},
        {"columns of real affinity",
         recordingWith(
             "STACK_MOMENT",
             "(ID INTEGER PRIMARY KEY, STACKFRAMEID REAL, SOURCELINE REAL, STACKLEVEL REAL, "
             "TIMELINEID REAL, TIMESTAMP REAL)",
             "UPDATE STACK_MOMENT SET SOURCELINE = 10.5 WHERE ID = 1;"),
         "1", fast},
        {"NULL keys and names",
         recording("UPDATE STACK_MOMENT SET STACKFRAMEID = NULL WHERE ID = 2; UPDATE SOURCE SET "
                   "SOURCENAME = NULL WHERE ID = 2;"
                   "UPDATE STACK_FRAME SET FUNCTIONNAME = NULL WHERE ID = 3; UPDATE VARIABLE SET "
                   "NAME = NULL WHERE ID = 5;"
                   "UPDATE VARIABLE_VALUE SET VALUEASSTRING = NULL, TYPE = NULL WHERE ID = 4;"
                   "UPDATE VARIABLEMOMENTENTITY SET VARIABLEID = NULL WHERE ID = 1;"
                   "UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = NULL WHERE ID = 5;"
                   "INSERT INTO TIMELINE VALUES (20, 1, NULL), (21, NULL, 5);"
                   "UPDATE STACK_MOMENT SET TIMELINEID = NULL WHERE ID = 6;"),
         "1", fast},
        {"non-integer keys on one side of their joins",
         recording("UPDATE STACK_MOMENT SET STACKFRAMEID = 'x' WHERE ID = 2; UPDATE STACK_MOMENT "
                   "SET STACKFRAMEID = 2.5 WHERE ID = 3;"
                   "UPDATE STACK_FRAME SET SOURCEID = X'01' WHERE ID = 3;"
                   "UPDATE VARIABLEMOMENTENTITY SET VALUEID = 'y' WHERE ID = 2;"
                   "UPDATE VARIABLEMOMENTENTITY SET VARIABLEID = 1e300 WHERE ID = 3;"
                   "UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 'z' WHERE ID = 4;"
                   "INSERT INTO TIMELINE VALUES (30, 2, 'w');"),
         "1", fast},
        {"non-integer stack moments in the execution's timeline",
         recording("INSERT INTO TIMELINE VALUES (31, 1, 4.5), (32, 1, X'05'), (33, 1, 'w');"), "1",
         fast},
        {"reals holding integers in keys",
         recordingWith("STACK_FRAME", "(ID REAL, SOURCEID REAL, FUNCTIONNAME TEXT)",
                       "UPDATE STACK_MOMENT SET STACKFRAMEID = 2.0 WHERE ID = 3;"),
         "1", fast},
        {"texts that may meet on both sides of the execution's filter",
         recording("UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 'z' WHERE ID = 4;"
                   "INSERT INTO TIMELINE VALUES (30, 1, 'z');"),
         "1", statements},
        {"texts that may meet on both sides of a join",
         recordingWith("STACK_FRAME", "(ID INTEGER, SOURCEID INTEGER, FUNCTIONNAME TEXT)",
                       "UPDATE STACK_FRAME SET ID = 'f' WHERE ID = 3; UPDATE STACK_MOMENT SET "
                       "STACKFRAMEID = 'f' WHERE ID = 4;"),
         "1", statements},
        {"extreme and sparse ids",
         recording(
             "UPDATE STACK_FRAME SET ID = 9223372036854775807 WHERE ID = 3;"
             "UPDATE STACK_MOMENT SET STACKFRAMEID = 9223372036854775807 WHERE STACKFRAMEID = 3;"
             "UPDATE VARIABLE SET ID = -9223372036854775808 WHERE ID = 6;"
             "UPDATE VARIABLEMOMENTENTITY SET VARIABLEID = -9223372036854775808 WHERE VARIABLEID = "
             "6;"
             "UPDATE VARIABLE_VALUE SET ID = 4000000000000 WHERE ID = 5;"
             "UPDATE VARIABLEMOMENTENTITY SET VALUEID = 4000000000000 WHERE VALUEID = 5;"),
         "1", fast},

        // Ids that are not the rowid, or not unique: a join yields several rows.
        {"frames and sources sharing ids",
         recordingWith("STACK_FRAME", "(ID INTEGER, SOURCEID INTEGER, FUNCTIONNAME TEXT)",
                       "INSERT INTO STACK_FRAME VALUES (2, 1, 'CALC2'), (1, 2, 'MAIN2');"),
         "1", fast},
        {"sources sharing an id",
         recordingWith("SOURCE", "(ID INTEGER, SOURCENAME TEXT, COMPILEDATE TEXT)",
                       "INSERT INTO SOURCE VALUES (2, 'LIB2.QX', ''), (1, 'MAIN2.QX', '');"),
         "1", fast},
        {"variables sharing an id at different tree levels",
         recordingWith("VARIABLE", "(ID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER)",
                       "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'NTOTAL.DEEP', 2), (3, 'LOCAL', "
                       "'TOP', -1);"),
         "1", fast},
        {"variables sharing an id at one tree level, alike",
         recordingWith("VARIABLE", "(ID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER)",
                       "INSERT INTO VARIABLE VALUES (5, 'STATIC', 'NCALLS', 0);"),
         "1", fast},
        {"variables sharing an id at one tree level, different",
         recordingWith("VARIABLE", "(ID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER)",
                       "INSERT INTO VARIABLE VALUES (5, 'STATIC', 'OTHER', 0);"),
         "1", statements},
        {"values sharing an id, alike",
         recordingWith("VARIABLE_VALUE", "(ID INTEGER, TYPE TEXT, VALUEASSTRING TEXT)",
                       "INSERT INTO VARIABLE_VALUE VALUES (3, 'Numeric', '10');"),
         "1", fast},
        {"values sharing an id, different",
         recordingWith("VARIABLE_VALUE", "(ID INTEGER, TYPE TEXT, VALUEASSTRING TEXT)",
                       "INSERT INTO VARIABLE_VALUE VALUES (3, 'Numeric', '11');"),
         "1", statements},
        {"timeline rows naming a moment twice",
         recording("INSERT INTO TIMELINE VALUES (40, 1, 3), (41, 1, 3), (42, 2, 2);"), "1", fast},

        // Orders.
        {"equal TIMELINEIDs",
         recording("UPDATE STACK_MOMENT SET TIMELINEID = 3 WHERE ID IN (3, 4, 5);"), "1", fast},
        {"TIMELINEIDs against rowid order",
         recording("UPDATE STACK_MOMENT SET TIMELINEID = 10 - ID;"), "1", fast},
        {"TIMELINEIDs of every kind",
         recording("UPDATE STACK_MOMENT SET TIMELINEID = NULL WHERE ID = 2; UPDATE STACK_MOMENT "
                   "SET TIMELINEID = 2.5 WHERE ID = 3;"
                   "UPDATE STACK_MOMENT SET TIMELINEID = 'later' WHERE ID = 4; UPDATE STACK_MOMENT "
                   "SET TIMELINEID = X'00' WHERE ID = 1;"
                   "UPDATE STACK_MOMENT SET TIMELINEID = 'early' WHERE ID = 5;"),
         "1", fast},
        {"a TIMELINESTARTID that comes back",
         recording("UPDATE VARIABLEMOMENTENTITY SET TIMELINESTARTID = 1 WHERE ID = 5;"
                   "UPDATE VARIABLEMOMENTENTITY SET TIMELINESTARTID = 2 WHERE ID = 7;"),
         "1", fast},
        {"changes of moments of another execution",
         recording("UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 8 WHERE ID IN (2, 6);"), "1",
         fast},
        {"changes against rowid order",
         recording(
             "UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 7 - STACKMOMENTID WHERE ID < 8;"),
         "1", fast},
        {"members stored before their array in its stack moment",
         recording("UPDATE VARIABLEMOMENTENTITY SET ID = ID + 100 WHERE ID = 2;"), "1", fast},
        {"tree levels falling within stack moments, moments in any order",
         recording(
             "UPDATE VARIABLE SET TREELEVEL = 3 - ID WHERE ID <= 3;"
             "UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 2, ID = 100 - ID WHERE ID <= 6;"),
         "1", fast},
        {"value ids against the order of changes",
         recording("UPDATE VARIABLEMOMENTENTITY SET VALUEID = 9 - VALUEID;"), "1", fast},
        {"more value kinds than a byte numbers",
         recording(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "INSERT INTO VARIABLE_VALUE SELECT 100 + i, 'Kind' || i, 'v' || i FROM n;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "INSERT INTO VARIABLEMOMENTENTITY SELECT 100 + i, 1 + i % 6, 100 + i, 1 + i % 6, "
             "1 + i % 6, 0 FROM n;"),
         "1", fast},
        {"values missing for some changes",
         recording("DELETE FROM VARIABLE_VALUE WHERE ID IN (1, 4, 8);"), "1", fast},
        {"tree levels of every kind",
         recording("UPDATE VARIABLE SET TREELEVEL = NULL WHERE ID = 3; UPDATE VARIABLE SET "
                   "TREELEVEL = 0.5 WHERE ID = 4;"
                   "UPDATE VARIABLE SET TREELEVEL = 'x' WHERE ID = 2; UPDATE VARIABLE SET "
                   "TREELEVEL = X'01' WHERE ID = 1;"),
         "1", fast},

        // Shapes left to the statements.
        {"a table missing", recording("DROP TABLE VARIABLE_VALUE;"), "1", statements},
        {"a column missing",
         recordingWith("STACK_MOMENT",
                       "(ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER, "
                       "STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER)",
                       "ALTER TABLE STACK_MOMENT DROP COLUMN TIMESTAMP;"),
         "1", statements},
        {"a WITHOUT ROWID table",
         recordingWith(
             "STACK_FRAME",
             "(ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT) WITHOUT ROWID"),
         "1", statements},
        {"a view in place of a table",
         recording("CREATE TABLE SOURCE_ROWS AS SELECT * FROM SOURCE; DROP TABLE SOURCE;"
                   "CREATE VIEW SOURCE AS SELECT * FROM SOURCE_ROWS;"),
         "1", statements},
        {"a join column declared as text",
         recordingWith("VARIABLE", "(ID TEXT, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER)"), "1",
         statements},
        {"a column named rowid", recording("ALTER TABLE SOURCE ADD COLUMN ROWID INTEGER;"), "1",
         statements},
        {"a column name in two joined tables",
         recording("ALTER TABLE STACK_MOMENT ADD COLUMN SOURCEID INTEGER;"), "1", statements},
        {"a generated column",
         recording("ALTER TABLE VARIABLE ADD COLUMN UPPERNAME TEXT GENERATED ALWAYS AS "
                   "(upper(NAME)) VIRTUAL;"),
         "1", statements},
        {"texts encoded in UTF-16", "PRAGMA encoding = 'UTF-16le';" + recording(), "1", statements},
        {"a sort column of another collation",
         recordingWith("STACK_MOMENT",
                       "(ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER, "
                       "STACKLEVEL INTEGER, TIMELINEID INTEGER COLLATE NOCASE, TIMESTAMP INTEGER)"),
         "1", statements},
        {"an empty database", "", "1", statements},
        {"moment rowids at both ends of their range, and sparse",
         recording(
             "UPDATE STACK_MOMENT SET ID = -9223372036854775807 - 1 WHERE ID = 1;"
             "UPDATE STACK_MOMENT SET ID = 9223372036854775807 WHERE ID = 6;"
             "UPDATE STACK_MOMENT SET ID = 4000000000000 WHERE ID = 3;"
             "UPDATE TIMELINE SET CURRENTSTACKMOMENTID = -9223372036854775807 - 1 WHERE ID = 1;"
             "UPDATE TIMELINE SET CURRENTSTACKMOMENTID = 9223372036854775807 WHERE ID = 6;"
             "UPDATE TIMELINE SET CURRENTSTACKMOMENTID = 4000000000000 WHERE ID = 3;"
             "UPDATE VARIABLEMOMENTENTITY SET STACKMOMENTID = 4000000000000 WHERE ID = 5;"),
         "1", fast},
    };
}

}  // namespace replaytest
