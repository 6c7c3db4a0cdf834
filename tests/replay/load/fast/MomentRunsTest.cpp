// STACK_MOMENT shared by two threads: whatever number of runs, from the last
// one back, the change thread decoded before the loading thread claimed the
// rest, the moments are those of the reference statements, on every
// recording the fast loader takes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <limits>
#include <string>

#include "replay/load/RecordingShape.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/load/fast/ChangeLoad.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/MomentRuns.h"
#include "replay/load/fast/ReadOnlyDatabase.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

namespace fastload = orvreplay::fastload;

// The fast load on one connection, after `decoded` runs were decoded from the last.
std::string loadWithDecodedRuns(const std::string& path, const std::string& executionId,
                                std::size_t decoded, const std::vector<int>& steps) {
    const fastload::ReadOnlyDatabase database(path);
    fastload::requireHandledShape(database.get());
    const fastload::RecordingSurvey survey = fastload::surveyRecording(database.get());
    const auto [lower, upper] = fastload::halvesOfTimeline(survey.timeline);
    fastload::StackMomentSet execution;
    fastload::readExecutionMoments(database.get(), executionId, lower, execution);
    fastload::readExecutionMoments(database.get(), executionId, upper, execution);
    execution.seal();
    fastload::MomentRuns runs(survey.stackMoments);
    runs.decodeFromLast(database.get(), execution, decoded);
    orvreplay::TimelineBuilder builder;
    fastload::loadMoments(database.get(), execution, runs, builder);
    builder.finishMoments();
    fastload::loadChanges(
        database.get(), path, survey,
        [&]() -> const fastload::StackMomentSet& { return execution; }, builder.changes(),
        fastload::ValueReading::ThisConnection);
    return replaytest::dumpTimeline(*builder.finish(), steps);
}

TEST(FastMomentRuns, AnyShareOfDecodedRunsGivesTheStatementsMoments) {
    const std::size_t all = std::numeric_limits<std::size_t>::max();
    for (const replaytest::LoadCase& c : replaytest::loadCases()) {
        if (c.path != orvreplay::LoadPath::Fast) continue;
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/runs.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const std::vector<int> steps = replaytest::recordedSteps(database);
        const std::string expected = replaytest::dumpTimeline(
            *orvreplay::loadTimelineByStatements(database, c.executionId), steps);
        sqlite3_close(database);
        for (const std::size_t decoded : {std::size_t{0}, std::size_t{1}, std::size_t{3}, all}) {
            SCOPED_TRACE(decoded);
            std::string loaded;
            ASSERT_NO_THROW(loaded = loadWithDecodedRuns(path, c.executionId, decoded, steps));
            EXPECT_EQ(replaytest::firstDifference(expected, loaded), "");
        }
    }
}

// A run the change thread cannot decode stops the load, as the same rows
// read by the loading thread would.
TEST(FastMomentRuns, ARunThatCannotBeDecodedStopsTheLoad) {
    const std::string path = testsupport::testTmpDir() + "/odd-keys.rpl";
    // Non-integer ids on both sides of the execution's filter, in the last row.
    testsupport::buildDatabase(
        path,
        replaytest::recordingWith("STACK_MOMENT",
                                  "(ID INTEGER, STACKFRAMEID INTEGER, SOURCELINE INTEGER, "
                                  "STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER)",
                                  "UPDATE STACK_MOMENT SET ID = 'z' WHERE rowid = 8;"
                                  "INSERT INTO TIMELINE VALUES (30, 1, 'z');"));
    for (const std::size_t decoded : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(decoded);
        EXPECT_THROW(loadWithDecodedRuns(path, "1", decoded, {}), fastload::UnhandledShape);
    }
}

}  // namespace
