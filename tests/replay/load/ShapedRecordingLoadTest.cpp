// The fast recording loader against the reference statements on every
// recording shape of tests/support/RecordingShapes.h, at a small size: both
// executions, on the calling thread alone and on several threads, give a
// timeline equal to the statements' one in every moment, every variable row
// of every step and every index, whichever path the load takes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::LoadPath;
using orvreplay::LoadThreads;

// Enough steps for a few calls through every level, a recursion 500 deep
// and every kind of row of each shape; few enough for the sanitizer builds.
constexpr std::int64_t kSteps = 2000;

const LoadThreads kEitherThreads[] = {LoadThreads::CallingOnly, LoadThreads::Several};

std::string dump(const orvreplay::Timeline& timeline, sqlite3* database) {
    return replaytest::dumpTimeline(timeline, replaytest::recordedSteps(database));
}

TEST(ShapedRecordingLoad, TheFastLoadEqualsTheStatementsOnEveryShape) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const std::string path = testsupport::testTmpDir() + "/" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, kSteps, path));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const struct {
            const char* id;
            std::int64_t steps;
        } executions[] = {{"1", kSteps}, {"2", testsupport::secondExecutionSteps(kSteps)}};
        for (const auto& execution : executions) {
            SCOPED_TRACE(std::string("execution ") + execution.id);
            const auto reference = orvreplay::loadTimelineByStatements(database, execution.id);
            // The statements read every step and both changes of each.
            ASSERT_EQ(reference->size(), execution.steps);
            ASSERT_EQ(reference->changes().rowCount(),
                      2 * static_cast<std::size_t>(execution.steps));
            const std::string expected = dump(*reference, database);
            for (const LoadThreads threads : kEitherThreads) {
                SCOPED_TRACE(threads == LoadThreads::CallingOnly ? "on the calling thread"
                                                                 : "on several threads");
                const orvreplay::RecordingLoad load =
                    orvreplay::loadRecording(path, execution.id, database, {}, threads);
                EXPECT_EQ(load.fallbackReason.empty(), load.path == LoadPath::Fast);
                EXPECT_EQ(replaytest::firstDifference(expected, dump(*load.timeline, database)), "")
                    << load.fallbackReason;
            }
        }
        sqlite3_close(database);
    }
}

}  // namespace
