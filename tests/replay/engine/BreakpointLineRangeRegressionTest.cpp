// Breakpoint lines against recordings whose line column holds odd values:
// whatever the declared type of the column and the kind of value stored, a
// breakpoint line is possible exactly where the replay shows a moment (the
// line a stop at that moment would show), and the walk and the timeline
// report take every such moment in stride. Reals far outside int's range
// were found by fuzzing: converting them to int was undefined behaviour.

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::ReplayHalvornEmulator;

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

// Stored values: integers, their texts in canonical and other spellings,
// reals, values beyond an int, and kinds that are no number at all.
const std::vector<std::string> kStoredLines = {
    "12",    "'13'",          "'014'",        "' 15'",      "'16.0'",        "17.0",    "'-3'",
    "-4",    "'0'",           "'-0'",         "'18a'",      "NULL",          "x'3139'", "20.5",
    "'+21'", "2147483647",    "'2147483648'", "4294967308", "'-2147483648'", "1e308",   "-1e308",
    "9.5e9", "-2147483649.5", "2147483648.0", "1e-300"};

TEST(BreakpointLineRange, PossibleExactlyWhereAStopWouldShowTheLine) {
    const std::vector<std::string> declaredTypes = {"INTEGER", "TEXT", "VARCHAR(12)", "CLOB", "",
                                                    "NUMERIC", "REAL", "BLOB",        "POINT"};
    const int kMin = std::numeric_limits<int>::min();
    const int kMax = std::numeric_limits<int>::max();
    const std::vector<int> probes = {12, 13, 14, 15, 16,   17,   -3, -4, 0, 18, 19,
                                     20, 21, 1,  22, kMin, kMax, -1, 9,  3, -7};
    for (const std::string& declared : declaredTypes) {
        SCOPED_TRACE("SOURCELINE " + declared);
        const std::string path = testsupport::testTmpDir() + "/lines.rpl";
        testsupport::buildDatabase(path, recordingSql(declared, kStoredLines));
        ReplayHalvornEmulator emulator(path, "1");
        emulator.loadDbToMem();
        const orvreplay::Timeline& timeline = emulator.getTimelineData();
        std::set<int> shown;
        for (orvreplay::Moment m = 0; m < timeline.size(); ++m) {
            emulator.moveTo(m);
            shown.insert(emulator.getStackTrace().front()->getLine());
        }
        EXPECT_GT(shown.size(), 10u);
        const auto possible = [&](const std::string& source, int line) {
            const auto name = timeline.findName(source);
            return name && !timeline.momentsAtLine(*name, line).empty();
        };
        for (const int line : probes)
            EXPECT_EQ(possible("MAIN.QX", line), shown.count(line) != 0) << "line " << line;
        for (const int line : shown) EXPECT_TRUE(possible("MAIN.QX", line)) << line;
        EXPECT_FALSE(possible("main.qx", 12));
    }
}

TEST(BreakpointLineRange, WalkAndReportTakeHugeLinesInStride) {
    const std::string path = testsupport::testTmpDir() + "/lines.rpl";
    testsupport::buildDatabase(path, recordingSql("INTEGER", kStoredLines));
    ReplayHalvornEmulator emulator(path, "1");
    const auto report = nlohmann::json::parse(emulator.getSourcesWithTimeline());
    ASSERT_EQ(report["sources"].size(), 1u);
    EXPECT_EQ(report["sources"][0]["timelines"].size(), kStoredLines.size());

    // The replay skips the moments whose line does not fit 32 bits, rather
    // than show them on a wrapped line; the report keeps them.
    const std::set<std::string> beyond32Bits = {
        "'2147483648'", "4294967308", "1e308", "-1e308", "9.5e9", "-2147483649.5", "2147483648.0"};
    const int replayed = static_cast<int>(kStoredLines.size() - beyond32Bits.size());
    emulator.loadDbToMem();
    EXPECT_EQ(emulator.getTimelineData().size(), replayed);
    emulator.moveTo(emulator.getTimelineData().size() - 1);
    EXPECT_EQ(emulator.getPosition(), replayed - 1);
}

}  // namespace
