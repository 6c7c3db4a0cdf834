// Reading a recording into its overview: which moments, in which order,
// their time stamps, the lines and sources, the variable changes, and the
// recordings that cannot be read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "overview/OverviewError.h"
#include "overview/OverviewJson.h"
#include "overview/OverviewReader.h"
#include "tests/overview/OverviewRecordings.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using overviewtest::functionNamed;
using overviewtest::overviewOf;
using overviewtest::recordingOf;
using overviewtest::sourceNamed;
using qxoverview::RowOrder;
using testsupport::RecordedMoment;
using Lines = std::vector<std::pair<int, std::int64_t>>;

// A stat that fails for any reason counts as absent, not only one on a missing file.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

TEST(OverviewReader, LinesCountPerSourceBusiestFirst) {
    const auto overview = overviewOf({{"MAIN.QX", "MAIN", 3, 1},
                                      {"UTIL.QX", "LOG", 8, 2},
                                      {"MAIN.QX", "MAIN", 4, 1},
                                      {"MAIN.QX", "MAIN", 3, 1},
                                      {"UTIL.QX", "LOG", 8, 2},
                                      {"MAIN.QX", "MAIN", 9, 1}},
                                     "UPDATE SOURCE SET COMPILEDATE = 'yesterday';");
    ASSERT_EQ(overview.sources.size(), 2u);
    EXPECT_EQ(overview.sources[0].name, "MAIN.QX");
    EXPECT_EQ(overview.sources[0].moments, 4);
    EXPECT_EQ(overview.sources[0].compileDate, "yesterday");
    EXPECT_EQ(overview.sources[0].lines, Lines({{3, 2}, {4, 1}, {9, 1}}));
    EXPECT_EQ(overview.sources[1].name, "UTIL.QX");
    EXPECT_EQ(overview.sources[1].lines, Lines({{8, 2}}));
    // A function refers to its source by the index in overview.sources, so the index has to fit
    // the order the sources have after they are sorted by moments.
    EXPECT_EQ(overview.functions.at(0).source, 0u) << "MAIN, of the first source";
}

// The steps' TIMELINEIDs run against the order the moments are stored in,
// so only the run's order (TIMELINEID) gives the expected stack.
const char* const kStoredOutOfOrder = R"sql(
    INSERT INTO SOURCE VALUES (1, 'MAIN.QX', ''), (2, 'SUB.QX', '');
    INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'SUB');
    -- (id, frame, line, level, step, time stamp)
    INSERT INTO STACK_MOMENT VALUES
      (1, 1, 30, 1, 4, 40), (2, 2, 20, 2, 3, 30), (3, 2, 21, 2, 2, 20), (4, 1, 10, 1, 1, 10),
      (5, 1, 50, 1, 5, 50);
    INSERT INTO TIMELINE VALUES (1, 1, 4), (2, 1, 3), (3, 1, 2), (4, 1, 1), (5, 1, 5);
)sql";

TEST(OverviewReader, MomentsComeInTheRunsOrderHoweverTheyAreStored) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + kStoredOutOfOrder);
    // Both row orders must lead to the same overview. The JSON texts are compared as a whole, so
    // the checks on the stored one are not repeated for the sorted one.
    const auto stored = qxoverview::readOverview(path, "1", RowOrder::Stored);
    const auto sorted = qxoverview::readOverview(path, "1", RowOrder::Sorted);
    EXPECT_EQ(qxoverview::overviewJson(stored), qxoverview::overviewJson(sorted));
    // MAIN (10), SUB (21, 20), MAIN (30, 50): one call of each.
    EXPECT_EQ(functionNamed(stored, "MAIN").calls, 1);
    // MAIN stays on the stack at level 1 while SUB runs at level 2, so its total takes in all five
    // moments, although it is on top in only three of them.
    EXPECT_EQ(functionNamed(stored, "MAIN").total, 5);
    EXPECT_EQ(functionNamed(stored, "SUB").calls, 1);
    ASSERT_EQ(stored.columns.size(), 5u);
    EXPECT_EQ(stored.columns[1].firstLine, 21);
    // The first row has the time stamp 40, so a start of 10 shows that the run's first step was
    // taken and not the first row.
    EXPECT_EQ(stored.summary.start.millis, 10);
    EXPECT_EQ(stored.summary.end.millis, 50);
    EXPECT_EQ(functionNamed(stored, "SUB").first.millis, 20);
    EXPECT_EQ(functionNamed(stored, "SUB").last.millis, 30);
}

TEST(OverviewReader, TimeStampsShowAsTheJumpLabelsShowThem) {
    // WORK is entered in the second of the three moments, so its first time stamp is the second
    // one. MAIN is at level 1 throughout, so its last time stamp is the end of the run.
    const std::vector<RecordedMoment> run = {
        {"MAIN.QX", "MAIN", 1, 1}, {"MAIN.QX", "WORK", 2, 2}, {"MAIN.QX", "MAIN", 3, 1}};
    struct Case {
        const char* label;
        std::string stamps;  // SQL setting the three moments' TIMESTAMP
        std::string start, end;
        std::optional<std::int64_t> duration;
        std::string workFirst;
    };
    // 1702614787000 ms is 16387 s past midnight UTC, which is 04:33:07. Steps of 1500 ms put the
    // second moment at 04:33:08.500 and the third at 04:33:10.000, a duration of 3000. A duration
    // needs milliseconds at both ends, so a text at one end leaves it unset. A clock that runs
    // from 8000 back to 6000 gives -2000, kept negative.
    const Case cases[] = {
        {"milliseconds since the epoch",
         "UPDATE STACK_MOMENT SET TIMESTAMP = 1702614787000 + 1500 * (ID - 1);", "04:33:07.000",
         "04:33:10.000", 3000, "04:33:08.500"},
        {"text time stamps", "UPDATE STACK_MOMENT SET TIMESTAMP = 'step ' || ID;", "step 1",
         "step 3", std::nullopt, "step 2"},
        {"milliseconds at one end only",
         "UPDATE STACK_MOMENT SET TIMESTAMP = CASE ID WHEN 3 THEN 'late' ELSE ID * 1000 END;",
         "00:00:01.000", "late", std::nullopt, "00:00:02.000"},
        {"a clock that went back", "UPDATE STACK_MOMENT SET TIMESTAMP = 9000 - ID * 1000;",
         "00:00:08.000", "00:00:06.000", -2000, "00:00:07.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The SQL runs once the moments are stored with the IDs 1, 2 and 3, so it can work out
        // each new time stamp from the ID.
        const auto overview = overviewOf(run, c.stamps);
        EXPECT_EQ(overview.summary.start.text, c.start);
        EXPECT_EQ(overview.summary.end.text, c.end);
        // An unset duration equals only another unset one, so a 0 in place of no duration would
        // fail here.
        EXPECT_EQ(overview.summary.durationMillis, c.duration);
        EXPECT_EQ(functionNamed(overview, "WORK").first.text, c.workFirst);
        EXPECT_EQ(functionNamed(overview, "MAIN").last.text, c.end);
    }
}

TEST(OverviewReader, MomentsWithoutTimeStampsStillCount) {
    const std::vector<RecordedMoment> run = {{"MAIN.QX", "MAIN", 1, 1}, {"MAIN.QX", "MAIN", 2, 1}};
    const std::string nullStamps = "UPDATE STACK_MOMENT SET TIMESTAMP = NULL;";
    // A recording from before time stamps: STACK_MOMENT has no such column.
    const std::string noColumn =
        "ALTER TABLE STACK_MOMENT RENAME TO OLD_MOMENT;"
        "CREATE TABLE STACK_MOMENT AS SELECT ID, STACKFRAMEID, SOURCELINE, STACKLEVEL, TIMELINEID "
        "FROM OLD_MOMENT; DROP TABLE OLD_MOMENT;";
    for (const std::string& sql : {nullStamps, noColumn}) {
        SCOPED_TRACE(sql);
        const auto overview = overviewOf(run, sql);
        EXPECT_EQ(overview.summary.moments, 2);
        // A missing time stamp shows as recorded being false wherever the overview carries one: at
        // both ends of the run, on a function and on a column.
        EXPECT_FALSE(overview.summary.start.recorded);
        EXPECT_FALSE(overview.summary.end.recorded);
        EXPECT_FALSE(overview.summary.durationMillis.has_value());
        EXPECT_FALSE(overview.functions.at(0).first.recorded);
        EXPECT_FALSE(overview.columns.at(0).from.recorded);
    }
}

TEST(OverviewReader, OnlyTheExecutionsMomentsAndChangesCount) {
    const std::vector<RecordedMoment> run = {
        {"MAIN.QX", "MAIN", 1, 1}, {"MAIN.QX", "MAIN", 2, 1}, {"MAIN.QX", "MAIN", 3, 1}};
    // Moment 1 has two changes and moment 3 has one. Each counts for itself, so the execution has
    // three changes though only two of its moments have any.
    const std::vector<testsupport::RecordedChange> changes = {
        {1, "A", "1"}, {1, "B", "2"}, {3, "A", "3"}};
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    // Execution 2 uses the stack frame of execution 1, so both share one source, and the frame
    // cannot tell whose moment it is.
    testsupport::buildDatabase(path, testsupport::momentsRecordingSql(run, changes) + R"sql(
        -- execution 2: one moment of its own, with a change
        INSERT INTO STACK_MOMENT VALUES (10, 1, 7, 1, 10, 10);
        INSERT INTO TIMELINE VALUES (10, 2, 10);
        INSERT INTO VARIABLEMOMENTENTITY VALUES (10, 1, 1, 10, 10, 0);
    )sql");
    const auto first = qxoverview::readOverview(path, "1");
    EXPECT_EQ(first.summary.moments, 3);
    EXPECT_EQ(first.summary.variableChanges, 3);
    const auto second = qxoverview::readOverview(path, "2");
    EXPECT_EQ(second.summary.moments, 1);
    EXPECT_EQ(second.summary.variableChanges, 1);
    EXPECT_EQ(sourceNamed(second, "MAIN.QX").lines, Lines({{7, 1}}));
}

TEST(OverviewReader, RecordingsThatCannotBeReadAreErrors) {
    const std::string dir = testsupport::testTmpDir();
    const std::string recorded = recordingOf({{"MAIN.QX", "MAIN", 1, 1}});
    testsupport::writeFile(dir + "/text.rpl", "this is a text file, not a database\n");
    testsupport::buildDatabase(dir + "/unrelated.rpl", "CREATE TABLE UNRELATED (X);");
    // The timeline row makes execution 1 exist, so the reading gets past the look-up of the
    // execution and fails only on the dropped table.
    testsupport::buildDatabase(
        dir + "/noframes.rpl",
        testsupport::recordingSchemaSql() +
            "DROP TABLE STACK_FRAME; INSERT INTO TIMELINE VALUES (1, 1, 1);");
    struct Case {
        const char* label;
        std::string path, executionId, message;
    };
    // Each message is compared whole. A file without a TIMELINE table is no recording at all,
    // while one that has it but lacks another table gets a wording of its own. The last part of
    // the three final messages is SQLite's own text.
    const Case cases[] = {
        {"missing file", dir + "/missing.rpl", "1", "no recording at " + dir + "/missing.rpl"},
        {"a folder", dir, "1", "the recording " + dir + " is no file"},
        {"unknown execution", recorded, "2",
         "the recording " + recorded + " has no execution \"2\""},
        {"no file of SQLite", dir + "/text.rpl", "1",
         "the recording " + dir +
             "/text.rpl cannot be read as a recording: file is not a database"},
        {"no timeline table", dir + "/unrelated.rpl", "1",
         "the recording " + dir +
             "/unrelated.rpl cannot be read as a recording: no such table: TIMELINE"},
        {"a table missing", dir + "/noframes.rpl", "1",
         "the recording " + dir +
             "/noframes.rpl lacks what the overview reads: no such table: STACK_FRAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A try block gives access to the message, which EXPECT_THROW does not. An exception of
        // another type is not caught here: it fails the test and the remaining cases do not run.
        try {
            qxoverview::readOverview(c.path, c.executionId);
            ADD_FAILURE() << "no error";
        } catch (const qxoverview::OverviewError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // SQLite creates a missing database file when it opens one with its default flags, which would
    // leave an empty file where no recording was.
    EXPECT_FALSE(exists(dir + "/missing.rpl")) << "the recording is never created";
}

}  // namespace
