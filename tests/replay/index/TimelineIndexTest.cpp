// The index file of a timeline: written from the loader's timeline and read
// back, it is the same timeline (every moment, every variable row of every
// step, every index, and the value changes derived from it) on every
// recording shape and every hostile recording of the loader's differential
// test; its bytes do not depend on how many threads loaded it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <set>
#include <string>

#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "replay/timeline/ValueChanges.h"
#include "tests/replay/index/IndexTestSupport.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::LoadThreads;
using replaytest::indexBytes;
using replaytest::indexedCopy;

constexpr std::int64_t kSteps = 1500;

// The variables the moments change (the first 200 met).
std::set<int> changedVariables(const orvreplay::Timeline& timeline) {
    std::set<int> variables;
    for (orvreplay::Moment m = 0; m < timeline.size() && variables.size() < 200; ++m)
        for (const orvreplay::stackFrameStructDb& row : timeline.changesAt(m))
            variables.insert(row.variableId);
    return variables;
}

// Every value change the index of value changes finds, for each variable.
std::string valueChangesOf(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                           const std::set<int>& variables) {
    const orvreplay::ValueChanges changes(timeline);
    std::string text;
    for (const int v : variables) {
        for (const orvreplay::Moment m : changes.changesOf(v))
            text += std::to_string(v) + "@" + std::to_string(m) + " ";
    }
    return text;
}

void expectSameTimeline(const std::string& path, const std::string& executionId) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto load = orvreplay::loadRecording(path, executionId, database);
    const std::vector<int> steps = replaytest::recordedSteps(database);
    if (!orvreplay::index::identityOf(path, executionId)) {
        // No database to index (an empty file): nothing loaded either.
        EXPECT_TRUE(load.timeline->empty());
        sqlite3_close(database);
        return;
    }
    const auto indexed = indexedCopy(path, executionId, *load.timeline);
    ASSERT_TRUE(indexed);
    EXPECT_TRUE(indexed->isIndexed());
    EXPECT_EQ(replaytest::firstDifference(replaytest::dumpTimeline(*load.timeline, steps, false),
                                          replaytest::dumpTimeline(*indexed, steps, false)),
              "");
    const std::set<int> variables = changedVariables(*load.timeline);
    EXPECT_EQ(valueChangesOf(load.timeline, variables), valueChangesOf(indexed, variables));
    for (const orvreplay::NameId source : load.timeline->sources()) {
        const std::string name(load.timeline->text(source));
        EXPECT_EQ(indexed->findName(name), load.timeline->findName(name)) << name;
    }
    EXPECT_EQ(indexed->findName("NO SUCH NAME"), std::nullopt);
    sqlite3_close(database);
}

TEST(TimelineIndex, TheIndexedTimelineEqualsTheLoadedOneOnEveryShape) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const std::string path = testsupport::testTmpDir() + "/" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, kSteps, path));
        expectSameTimeline(path, "1");
        expectSameTimeline(path, "2");
    }
}

TEST(TimelineIndex, TheIndexedTimelineEqualsTheLoadedOneOnEveryHostileRecording) {
    for (const replaytest::LoadCase& c : replaytest::loadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/case.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        expectSameTimeline(path, c.executionId);
    }
}

// A block found damaged mid-session is made again from the recording: its
// bytes must be those written, however many threads loaded either.
TEST(TimelineIndex, TheBytesDoNotDependOnTheLoadersThreads) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const std::string path = testsupport::testTmpDir() + "/" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, kSteps, path));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const auto one =
            orvreplay::loadRecording(path, "1", database, {}, LoadThreads::CallingOnly);
        const auto many = orvreplay::loadRecording(path, "1", database, {}, LoadThreads::Several);
        const std::string fromOne = indexBytes(*one.timeline);
        const std::string fromMany = indexBytes(*many.timeline);
        EXPECT_EQ(fromOne.size(), fromMany.size());
        EXPECT_TRUE(fromOne == fromMany) << "the indexes differ";
        sqlite3_close(database);
    }
}

}  // namespace
