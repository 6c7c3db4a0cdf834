// A load whose arrays live in a spill area (a file of the cache folder, its
// pages dropped from memory while the load runs) is the load held in memory:
// the same timeline and, byte for byte, the same index, on every recording
// shape and every hostile recording of the loader's differential test. A
// session's first open of a recording counted large replays from such a
// load while its index is written, and the area goes with the timeline.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "replay/timeline/SpillArea.h"
#include "tests/replay/index/IndexTestSupport.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::LoadThreads;
using orvreplay::SpillArea;

constexpr std::int64_t kSteps = 1500;

// Every array of 4 KiB or more in the area, its pages dropped at every look.
SpillArea::Setting smallBlocks() {
    SpillArea::Setting setting;
    setting.folder = testsupport::testTmpDir();
    setting.leastBlockBytes = 4096;
    setting.mostBytes = std::size_t{1} << 30;
    setting.mostResidentBytes = 0;
    return setting;
}

class Recording {
  public:
    explicit Recording(const std::string& path) : path(path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
    }
    ~Recording() { sqlite3_close(database); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    orvreplay::RecordingLoad load(const std::string& executionId) const {
        return orvreplay::loadRecording(path, executionId, database, {}, LoadThreads::Several);
    }
    std::vector<int> steps() const { return replaytest::recordedSteps(database); }

    const std::string path;

  private:
    sqlite3* database = nullptr;
};

void expectSameLoad(const std::string& path, const std::string& executionId) {
    const Recording recording(path);
    const auto inMemory = recording.load(executionId);
    const std::vector<int> steps = recording.steps();
    const std::string dumped = replaytest::dumpTimeline(*inMemory.timeline, steps, false);
    std::string spilledDump;
    std::string spilledIndex;
    {
        const SpillArea::Scope scope(smallBlocks());
        const auto spilled = recording.load(executionId);
        // A moment's array of 4 KiB or more lies in the area.
        if (spilled.timeline->size() >= 1024) {
            EXPECT_GT(SpillArea::blockBytes(), 0u);
        }
        spilledDump = replaytest::dumpTimeline(*spilled.timeline, steps, false);
        if (orvreplay::index::identityOf(path, executionId))
            spilledIndex = replaytest::indexBytes(*spilled.timeline);
    }
    EXPECT_EQ(SpillArea::blockBytes(), 0u) << "the area's blocks outlive the load";
    EXPECT_EQ(replaytest::firstDifference(dumped, spilledDump), "");
    if (!orvreplay::index::identityOf(path, executionId)) return;  // no database to index
    const std::string memoryIndex = replaytest::indexBytes(*inMemory.timeline);
    EXPECT_EQ(spilledIndex.size(), memoryIndex.size());
    EXPECT_TRUE(spilledIndex == memoryIndex) << "the indexes differ";
}

TEST(BoundedBuild, ASpilledLoadGivesTheIndexOfALoadInMemoryOnEveryShape) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const std::string path = testsupport::testTmpDir() + "/" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, kSteps, path));
        expectSameLoad(path, "1");
        expectSameLoad(path, "2");
    }
}

TEST(BoundedBuild, ASpilledLoadGivesTheIndexOfALoadInMemoryOnEveryHostileRecording) {
    for (const replaytest::LoadCase& c : replaytest::loadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/case.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        expectSameLoad(path, c.executionId);
    }
}

TEST(BoundedBuild, AFirstOpenOfALargeRecordingReplaysFromTheFileWhileItsIndexIsWritten) {
    const std::string path = testsupport::testTmpDir() + "/bench.rpl";
    ASSERT_NO_THROW(testsupport::writeShapedRecording(testsupport::recordingShapeNames().front(),
                                                      kSteps, path));
    const Recording recording(path);
    const std::string expected =
        replaytest::dumpTimeline(*recording.load("1").timeline, recording.steps(), false);
    const struct Case {
        const char* name;
        std::uint64_t boundedFrom;
        bool bounded;
    } cases[] = {{"large", 0, true}, {"below the size", std::uint64_t{1} << 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvreplay::index::IndexSettings settings;
        settings.folder = testsupport::testTmpDir() + "/cache-" + std::to_string(c.bounded);
        settings.boundedFrom = c.boundedFrom;
        settings.spillBlockBytes = 4096;
        orvreplay::index::TimelineIndex index(path, "1", settings);
        ASSERT_EQ(index.open(), nullptr);
        std::shared_ptr<const orvreplay::Timeline> timeline;
        {
            const auto scope = index.boundedLoad();
            EXPECT_EQ(scope != nullptr, c.bounded);
            timeline = index.keep(recording.load("1").timeline);
        }
        index.waitWritten();
        EXPECT_FALSE(timeline->isIndexed());
        EXPECT_EQ(SpillArea::blockBytes() > 0, c.bounded);
        EXPECT_EQ(replaytest::firstDifference(
                      expected, replaytest::dumpTimeline(*timeline, recording.steps(), false)),
                  "");
        timeline.reset();
        EXPECT_EQ(SpillArea::blockBytes(), 0u);
        // Either way the next session finds the index.
        orvreplay::index::TimelineIndex later(path, "1", settings);
        EXPECT_NE(later.open(), nullptr);
    }
}

}  // namespace
