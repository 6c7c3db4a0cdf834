// The timeline report mode on small recordings built at test time: exact
// bytes for ordinary data, valid JSON for everything else.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the real program with --getTimeLine on throwaway recordings and compares its exit status,
// stdout and stderr with what is expected. A test describes a recording as SQL rows,
// workDirectoryWith() turns them into a tmp.rpl in a fresh directory, and runTimelineReport()
// starts the program on that directory for one execution id. expectReport() joins the checks for a
// successful report, while the tests of failures compare stderr themselves. A failure still exits
// with 0 and prints the empty report below, so stdout stays valid JSON and the reason is found on
// stderr.
const char* const kEmptyReport = R"({ "sources" : []})";

// Keeps stdout and stderr apart, since the report and the explanation of a failure travel on
// different streams. The -1 stands until a run supplies its status.
struct ReportRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The execution id is handed over as an argument of its own, so an empty id still reaches the
// program as an empty argument.
ReportRun runTimelineReport(const std::string& workDirectory, const std::string& executionId) {
    const auto result = testsupport::runProgram(
        {QX_BINARY, "--getTimeLine", "--tempDir", workDirectory, "--execId", executionId});
    return {result.exitStatus, result.out, result.err};
}

// A work directory whose tmp.rpl holds the schema plus the given rows.
std::string workDirectoryWith(const std::string& rowsSql) {
    // Each call gets its own directory, so recordings made in one test do not disturb each other.
    // The rows run after the schema in the same script, and an empty string therefore leaves the
    // tables without rows.
    const std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    testsupport::buildDatabase(dir + "/tmp.rpl", testsupport::recordingSchemaSql() + rowsSql);
    return dir;
}

// Uses EXPECT checks throughout, so a wrong status does not hide what the program printed. The
// label tells which case of a table failed.
void expectReport(const std::string& label, const std::string& dir, const std::string& executionId,
                  const std::string& expected) {
    const ReportRun run = runTimelineReport(dir, executionId);
    EXPECT_EQ(run.exitStatus, 0) << label;
    EXPECT_EQ(run.err, "") << label;
    EXPECT_EQ(run.out, expected) << label;
    // Not implied by the comparison above: an expected text typed wrongly could match the output
    // and still not be JSON.
    EXPECT_TRUE(nlohmann::json::accept(run.out)) << label << ": " << run.out;
}

// Two executions over three sources. Rows are inserted out of order so that
// only the report's own ordering can produce the expected text: source 3
// before source 1, and within MAIN.QX two moments of equal TIMESTAMP whose
// steps (TIMELINEID 6 before 7) run against their moment ids (9 before 8).
const char* const kTwoExecutions = R"sql(
    INSERT INTO SOURCE VALUES (3, 'UTIL.QX', '2023-12-14 10:00:00');
    INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2023-12-15 04:30:12');
    INSERT INTO SOURCE VALUES (2, 'OTHER.QX', '2023-12-01 08:00:00');
    INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 3, 'HELPER'), (3, 1, 'TOTAL  UP'), (4, 2, 'OTHER');
    -- (id, frame, line, level, step, time stamp)
    INSERT INTO STACK_MOMENT VALUES
      (1, 1, 10, 1, 1, 1000),
      (2, 2, 20, 2, 2, 1001),
      (3, 2, 21, 2, 3, 1002),
      (4, 1, 11, 1, 4, 1003),
      (8, 3, 31, 2, 7, 1005),
      (9, 3, 30, 2, 6, 1005),
      (5, 4, 1, 1, 5, 500),
      (6, 1, 12, 1, 8, 1004);
    INSERT INTO TIMELINE VALUES (1, 7, 1), (2, 7, 2), (3, 7, 3), (4, 7, 4), (5, 8, 5), (6, 7, 9), (7, 7, 8),
                                (8, 7, 6);
)sql";

TEST(TimelineReport, OrdinaryRecordingGivesTheExactText) {
    const std::string dir = workDirectoryWith(kTwoExecutions);
    const std::string expected =
        R"({ "sources" : [)"
        R"({"source":"MAIN.QX","compiledate": "2023-12-15 04:30:12","timelines" : [)"
        R"({"timestamp":1000,"function": "MAIN","line": 10},)"
        R"({"timestamp":1003,"function": "MAIN","line": 11},)"
        R"({"timestamp":1004,"function": "MAIN","line": 12},)"
        R"({"timestamp":1005,"function": "TOTAL  UP","line": 30},)"
        R"({"timestamp":1005,"function": "TOTAL  UP","line": 31}]},)"
        R"({"source":"UTIL.QX","compiledate": "2023-12-14 10:00:00","timelines" : [)"
        R"({"timestamp":1001,"function": "HELPER","line": 20},)"
        R"({"timestamp":1002,"function": "HELPER","line": 21}]})"
        R"(]})";
    expectReport("execution 7", dir, "7", expected);
    // OTHER.QX belongs to execution 8 alone, so it is missing from the report above and is the
    // single source here.
    expectReport(
        "execution 8, one source", dir, "8",
        R"({ "sources" : [{"source":"OTHER.QX","compiledate": "2023-12-01 08:00:00","timelines" : [)"
        R"({"timestamp":500,"function": "OTHER","line": 1}]}]})");
}

// Each way to have nothing to report gives the same stdout, so the cases differ in the line on
// stderr.
TEST(TimelineReport, NoMomentsGiveTheEmptyReportAndStderrSaysWhy) {
    const std::string recorded = workDirectoryWith(kTwoExecutions);
    const std::string emptyTables = workDirectoryWith("");
    const std::string noTables = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    // A valid SQLite database, so opening it succeeds and the missing tables have to be noticed by
    // their names.
    testsupport::buildDatabase(noTables + "/tmp.rpl", "CREATE TABLE UNRELATED (X);");
    const std::string someTables = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    // The lower and mixed case names are deliberate: SQLite ignores case in table names, so these
    // two count as present and the message lists just the other two.
    testsupport::buildDatabase(someTables + "/tmp.rpl",
                               "CREATE TABLE source (ID); CREATE TABLE Stack_Frame (ID);");
    const std::string notADatabase = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    // SQLite reads the file header lazily, so text content shows up as an error when the database
    // is first used. The expected message ends in SQLite's own words for it.
    testsupport::writeFile(notADatabase + "/tmp.rpl", "this is a text file, not a database\n");
    const std::string noFile = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    const std::string recordingIsAFolder =
        testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    // A directory named tmp.rpl exists as a path but is no recording, and the message has to say
    // so. The case means nothing if mkdir failed, hence the ASSERT.
    ASSERT_EQ(mkdir((recordingIsAFolder + "/tmp.rpl").c_str(), 0755), 0);

    struct Case {
        const char* label;
        std::string dir;
        std::string executionId;
        std::string stderrLine;  // after "qxreplay: "
    };
    // The id "seven" is treated like any unknown id and gets the list of ids the recording holds,
    // whereas an empty id is reported before the recording is mentioned at all.
    const Case cases[] = {
        {"unknown execution id", recorded, "99",
         "execution 99 is not in " + recorded + "/tmp.rpl; it holds 7, 8"},
        {"empty execution id", recorded, "", "the execution id is empty"},
        {"execution id that is no number", recorded, "seven",
         "execution seven is not in " + recorded + "/tmp.rpl; it holds 7, 8"},
        {"tables without rows", emptyTables, "1",
         "execution 1 is not in " + emptyTables + "/tmp.rpl; it holds no execution"},
        {"database without the tables", noTables, "1",
         noTables + "/tmp.rpl is not a recording: its tables SOURCE, STACK_FRAME, "
                    "STACK_MOMENT, TIMELINE are missing"},
        {"database with some of the tables", someTables, "1",
         someTables + "/tmp.rpl is not a recording: its tables STACK_MOMENT, TIMELINE are "
                      "missing"},
        {"file that is no database", notADatabase, "1",
         notADatabase + "/tmp.rpl is not a recording: file is not a database"},
        {"missing file", noFile, "1", "no recording at " + noFile + "/tmp.rpl"},
        {"a folder in its place", recordingIsAFolder, "1",
         "no recording at " + recordingIsAFolder + "/tmp.rpl (it is a directory)"},
    };
    for (const auto& c : cases) {
        const ReportRun run = runTimelineReport(c.dir, c.executionId);
        EXPECT_EQ(run.exitStatus, 0) << c.label;
        EXPECT_EQ(run.out, kEmptyReport) << c.label;
        // Compares all of stderr, so a second line or a stray warning also fails the case.
        EXPECT_EQ(run.err, "qxreplay: " + c.stderrLine + "\n") << c.label;
    }
}

// Twelve executions are one more than needed to tell a list cut at ten from one that merely
// reached its end at eleven.
TEST(TimelineReport, ManyExecutionsAreNamedUpToTheFirstTen) {
    std::string rows =
        "INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');"
        "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');";
    // Inserted from 12 down to 1, so the ascending list cannot come from insertion order. Sorting
    // the ids as text would fail too, since it gives 1, 10, 11, 12, 2.
    for (int execution = 12; execution >= 1; --execution) {
        const std::string id = std::to_string(execution);
        // One moment and one timeline row per execution, with the execution number reused as
        // moment id, step and timeline id to keep the keys distinct.
        rows += "INSERT INTO STACK_MOMENT VALUES (" + id + ", 1, 1, 1, " + id + ", 1);" +
                "INSERT INTO TIMELINE VALUES (" + id + ", " + id + ", " + id + ");";
    }
    const std::string dir = workDirectoryWith(rows);
    const ReportRun run = runTimelineReport(dir, "99");
    EXPECT_EQ(run.out, kEmptyReport);
    EXPECT_EQ(run.err, "qxreplay: execution 99 is not in " + dir +
                           "/tmp.rpl; it holds 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...\n");
}

// SQLite creates a missing database file when it is opened in its default mode, which would leave
// a tmp.rpl in the user's folder. The folder's state is compared before and after a run to rule
// that out.
TEST(TimelineReport, NeverCreatesOrWritesTheRecording) {
    const std::string withoutRecording =
        testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    testsupport::writeFile(withoutRecording + "/notes.txt", "the developer's own file\n");
    const std::string withRecording = workDirectoryWith(kTwoExecutions);
    const std::string empty = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    struct Case {
        const char* label;
        std::string dir;
        // What is passed to the program, kept apart from dir because one case adds a trailing
        // separator while the folder to compare stays the same.
        std::string tempDirOption;
    };
    const Case cases[] = {
        {"folder with other files", withoutRecording, withoutRecording},
        {"empty folder, trailing separator", empty, empty + "/"},
        {"folder with a recording", withRecording, withRecording},
    };
    for (const auto& c : cases) {
        // Has to be taken before the run, after the recording was built.
        const std::string before = testsupport::folderState(c.dir);
        const ReportRun run = runTimelineReport(c.tempDirOption, "7");
        EXPECT_EQ(run.exitStatus, 0) << c.label;
        // Validity is enough here: two folders give the empty report and the third a full one,
        // whose text other tests check.
        EXPECT_TRUE(nlohmann::json::accept(run.out)) << c.label << ": " << run.out;
        EXPECT_EQ(testsupport::folderState(c.dir), before) << c.label;
    }
    EXPECT_FALSE(boost::filesystem::exists(withoutRecording + "/tmp.rpl"));
}

// A NULL becomes "" even where a number is expected, so the time stamp and line of the first
// moment are quoted while those of the second, 3 and 4, are bare. SQLite sorts NULL before
// numbers, which agrees with the order of the steps.
TEST(TimelineReport, NullColumnsReadAsEmptyTexts) {
    const std::string dir = workDirectoryWith(R"sql(
        INSERT INTO SOURCE VALUES (1, 'MAIN.QX', NULL);
        INSERT INTO STACK_FRAME VALUES (1, 1, NULL);
        INSERT INTO STACK_MOMENT VALUES (1, 1, NULL, 1, 1, NULL), (2, 1, 4, 1, 2, 3);
        INSERT INTO TIMELINE VALUES (1, 1, 1), (2, 1, 2);
    )sql");
    expectReport("NULL date, function, line and time stamp", dir, "1",
                 R"({ "sources" : [{"source":"MAIN.QX","compiledate": "","timelines" : [)"
                 R"({"timestamp":"","function": "","line": ""},)"
                 R"({"timestamp":3,"function": "","line": 4}]}]})");
}

// The cases cover three rules: characters that JSON cannot hold raw are escaped, bytes that are
// not UTF-8 are converted from Windows-1252, and a value goes unquoted only when JSON accepts it
// as a number.
TEST(TimelineReport, TextsAreEscapedAndNonNumbersQuoted) {
    struct Case {
        const char* label;
        std::string sourceName;      // SQL expression
        std::string functionName;    // SQL expression
        std::string timestamp;       // SQL expression
        std::string line;            // SQL expression
        std::string expectedMoment;  // report text of the one moment
        std::string expectedName;    // report text of the source name
    };
    // SQL literals have no backslash escapes, so the \n in the first function name is a backslash
    // and an n and is reported as \\n, while char(10) is a real line feed and is reported as \n.
    // The byte 80 is the euro sign in Windows-1252 and comes out as E2 82 AC. The values 1.5 and
    // -3 stay bare, but 0x1A and 1e are no JSON numbers and are quoted.
    const Case cases[] = {
        {"quote and backslash", R"('A"B\C.QX')", R"('say "hi"\n')", "1", "2",
         R"({"timestamp":1,"function": "say \"hi\"\\n","line": 2})", R"(A\"B\\C.QX)"},
        {"control characters", "'T' || char(9) || 'AB.QX'", "'F' || char(10) || char(1)", "1", "2",
         R"({"timestamp":1,"function": "F\n\u0001","line": 2})", R"(T\tAB.QX)"},
        {"Windows-1252 bytes", "CAST(X'61E7E36F' AS TEXT)", "CAST(X'80' AS TEXT)", "1", "2",
         "{\"timestamp\":1,\"function\": \"\xE2\x82\xAC\",\"line\": 2}", "a\xC3\xA7\xC3\xA3o"},
        {"valid UTF-8 kept", "'A\xC3\xA7\xC3\xA3O.QX'", "'MAIN'", "1", "2",
         R"({"timestamp":1,"function": "MAIN","line": 2})", "A\xC3\xA7\xC3\xA3O.QX"},
        {"text time stamp and line", "'M.QX'", "'MAIN'", "'2023-12-15 04:33:07'", "'12a'",
         R"({"timestamp":"2023-12-15 04:33:07","function": "MAIN","line": "12a"})", "M.QX"},
        {"numbers in other forms", "'M.QX'", "'MAIN'", "1.5", "-3",
         R"({"timestamp":1.5,"function": "MAIN","line": -3})", "M.QX"},
        {"number-like texts that JSON refuses", "'M.QX'", "'MAIN'", "'0x1A'", "'1e'",
         R"({"timestamp":"0x1A","function": "MAIN","line": "1e"})", "M.QX"},
    };
    for (const auto& c : cases) {
        // The expressions are pasted into the SQL as they are, so a text has to bring its own
        // quotes: 'MAIN' is a text and 1.5 a number. This is also what lets a case use char() or
        // CAST.
        const std::string dir =
            workDirectoryWith("INSERT INTO SOURCE VALUES (1, " + c.sourceName + ", 'd');" +
                              "INSERT INTO STACK_FRAME VALUES (1, 1, " + c.functionName + ");" +
                              "INSERT INTO STACK_MOMENT VALUES (1, 1, " + c.line + ", 1, 1, " +
                              c.timestamp + ");" + "INSERT INTO TIMELINE VALUES (1, 1, 1);");
        // The quotes around the source name are added here, whereas the expected moment brings its
        // own braces.
        expectReport(c.label, dir, "1",
                     R"({ "sources" : [{"source":")" + c.expectedName +
                         R"(","compiledate": "d","timelines" : [)" + c.expectedMoment + "]}]}");
    }
}

// Reads the report back through a JSON parser, so the escaping is checked by the values that
// return and not by its spelling.
TEST(TimelineReport, ReportParsesToTheRecordedValues) {
    const std::string dir = workDirectoryWith(R"sql(
        INSERT INTO SOURCE VALUES (1, 'A"\.QX', 'date "x"');
        INSERT INTO STACK_FRAME VALUES (1, 1, 'F' || char(13) || 'G');
        INSERT INTO STACK_MOMENT VALUES (1, 1, 5, 1, 1, 'late'), (2, 1, 6, 1, 2, 7);
        INSERT INTO TIMELINE VALUES (1, 1, 1), (2, 1, 2);
    )sql");
    const ReportRun run = runTimelineReport(dir, "1");
    // Invalid JSON makes parse throw, which GoogleTest reports as a failure of this test.
    const auto report = nlohmann::json::parse(run.out);
    ASSERT_EQ(report.at("sources").size(), 1u);
    const auto& source = report["sources"][0];
    EXPECT_EQ(source.at("source"), "A\"\\.QX");
    EXPECT_EQ(source.at("compiledate"), "date \"x\"");
    const auto& moments = source.at("timelines");
    ASSERT_EQ(moments.size(), 2u);
    // Numbers sort before texts in SQLite, so the text time stamp comes last.
    EXPECT_EQ(moments[0].at("timestamp"), 7);
    EXPECT_EQ(moments[1].at("timestamp"), "late");
    EXPECT_EQ(moments[1].at("function"), "F\rG");
    EXPECT_EQ(moments[1].at("line"), 5);
}

}  // namespace
