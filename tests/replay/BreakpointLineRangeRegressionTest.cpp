// Recorded lines that are real numbers far outside int's range (found by
// fuzzing hostile recordings: converting them to int was undefined behaviour,
// caught by the sanitizer build). The executed-lines index must answer every
// breakpoint exactly as the per-breakpoint statement "SOURCELINE = ?" would,
// and the walk and the timeline report must take such moments in stride.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "replay/ReplayHalvornEmulator.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::ReplayHalvornEmulator;

// What SQLite itself answers for a breakpoint on (source, line).
bool lineMatchesInSql(const std::string& path, const std::string& source, int line) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT 1 FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON "
                       "SM.STACKFRAMEID = SF.ID INNER JOIN SOURCE ON SOURCEID = SOURCE.ID WHERE "
                       "SOURCENAME = ? AND SOURCELINE = ? AND SM.ID IN (SELECT "
                       "CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = '1')",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, line);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

// One moment per recorded line value, in a line column of the given type.
std::string recordingWithLines(const std::string& lineType, const std::string& lines) {
    return "CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);\n"
           "CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);\n"
           "CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE " +
           lineType +
           ", STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);\n"
           "CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, "
           "CURRENTSTACKMOMENTID INTEGER);\n"
           "INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2024-01-01');\n"
           "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
           "WITH lines(n, line) AS (VALUES " +
           lines +
           ")\n"
           "INSERT INTO STACK_MOMENT SELECT n, 1, line, 0, n, n FROM lines;\n"
           "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\n";
}

const char* const kHugeLines =
    "(1, 1e308), (2, -1e308), (3, 9.5e9), (4, -2147483649.5), (5, 2147483648.0), "
    "(6, 3.0), (7, 2.5), (8, -7.0), (9, 1e-300)";

TEST(BreakpointLineRange, RealLinesOutsideIntRangeMatchNoBreakpoint) {
    const int kMin = std::numeric_limits<int>::min();
    const int kMax = std::numeric_limits<int>::max();
    const int probes[] = {kMin, kMax, 0, 1, 2, 3, -7, 9, -2147483647};
    for (const std::string lineType : {"INTEGER", "REAL", "NUMERIC", ""}) {
        SCOPED_TRACE("SOURCELINE " + lineType);
        const std::string path = testsupport::testTmpDir() + "/lines.rpl";
        testsupport::buildDatabase(path, recordingWithLines(lineType, kHugeLines));
        ReplayHalvornEmulator emulator(path, "1");
        for (const int line : probes) {
            EXPECT_EQ(emulator.validBreakpoint("MAIN.QX", line), lineMatchesInSql(path, "MAIN.QX", line))
                << "line " << line;
        }
        // The table reaches both answers.
        EXPECT_TRUE(emulator.validBreakpoint("MAIN.QX", 3));
        EXPECT_FALSE(emulator.validBreakpoint("MAIN.QX", kMin));
    }
}

TEST(BreakpointLineRange, WalkAndReportTakeHugeLinesInStride) {
    const std::string path = testsupport::testTmpDir() + "/lines.rpl";
    testsupport::buildDatabase(path, recordingWithLines("INTEGER", kHugeLines));
    ReplayHalvornEmulator emulator(path, "1");
    const auto report = nlohmann::json::parse(emulator.getSourcesWithTimeline());
    ASSERT_EQ(report["sources"].size(), 1u);
    EXPECT_EQ(report["sources"][0]["timelines"].size(), 9u);

    emulator.stackMoment();
    int moments = 0;
    while (emulator.action()) ++moments;
    EXPECT_EQ(moments, 9);
    EXPECT_TRUE(emulator.hasTimelineEnded());
}

}  // namespace
