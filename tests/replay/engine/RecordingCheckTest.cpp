// The quick look at a recording before a load: what each use needs of it,
// and that looking never creates the file.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include "replay/engine/RecordingCheck.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::recordingProblem;
using orvreplay::RecordingUse;

// Passes small recordings to recordingProblem and compares the sentence it returns, where an empty
// one means that the recording will do for the use asked about. This schema has the tables for
// moments but none for variables, which separates the two uses; the other tests take a step
// without its moment and a path without a file.
const char* const kMomentTablesOnly = R"sql(
    CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
    CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
    CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                               STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
    CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
    INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
    INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
    INSERT INTO STACK_MOMENT VALUES (1, 1, 3, 1, 1, 100);
    INSERT INTO TIMELINE VALUES (1, 4, 1);
)sql";

TEST(RecordingCheck, AReplayNeedsTheChangeTablesTooTheReportOnlyTheMoments) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, kMomentTablesOnly);
    // The execution asked for is 4 because that is the TARGETID of the only TIMELINE row.
    EXPECT_EQ(recordingProblem(path, "4", RecordingUse::TimelineReport), "");
    EXPECT_EQ(recordingProblem(path, "4", RecordingUse::Replay),
              path +
                  " is not a recording: its tables VARIABLE, VARIABLE_VALUE, "
                  "VARIABLEMOMENTENTITY are missing");
}

TEST(RecordingCheck, AStepWhoseMomentIsMissingIsNoMomentOfTheExecution) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    // The step belongs to execution 3 and points to moment 42, but no such moment is inserted.
    testsupport::buildDatabase(
        path, testsupport::recordingSchemaSql() + "INSERT INTO TIMELINE VALUES (1, 3, 42);");
    EXPECT_EQ(recordingProblem(path, "3", RecordingUse::Replay),
              "execution 3 is not in " + path + "; it holds 3");
}

TEST(RecordingCheck, LookingAtAMissingRecordingNeverCreatesIt) {
    const std::string path = testsupport::testTmpDir() + "/nothing-here.rpl";
    EXPECT_EQ(recordingProblem(path, "1", RecordingUse::Replay), "no recording at " + path);
    // Checked after the call, because SQLite by default creates a missing file when it opens one
    // for writing.
    EXPECT_FALSE(boost::filesystem::exists(path));
}

}  // namespace
