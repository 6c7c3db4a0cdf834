// The time-travel indexes kept in a file beside the timeline's index: read
// back, the index of value changes answers every question as the one built
// in memory, and the checkpoints hold the same copies, sharing the parts
// that consecutive checkpoints share; a file that cannot be trusted is
// refused at open, removed and written again; one damaged while in use is
// made again from the timeline, with the same answers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <set>
#include <string>

#include "replay/engine/TravelIndexFile.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "tests/replay/index/IndexTestSupport.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::CheckpointStore;
using orvreplay::Moment;
using orvreplay::Timeline;
using orvreplay::TravelIndexes;
using orvreplay::TravelIndexFile;
using orvreplay::ValueChanges;

constexpr std::int64_t kSteps = 2500;
// Checkpoints fall on moments 0, 64, 128 and so on; the loops below step by the same number.
constexpr int kInterval = 64;

// The two indexes at the end are built from timeline, not from loaded, and form the expected side
// of the comparisons. loaded stays for the fault that writes the timeline's own index under the
// wrong name.
struct Indexed {
    std::string path;
    std::shared_ptr<const Timeline> loaded;    // in memory
    std::shared_ptr<const Timeline> timeline;  // on its index file
    std::shared_ptr<const ValueChanges> changes;
    std::shared_ptr<CheckpointStore> checkpoints;
};

// A recording of the shape, its timeline on an index file, and the
// time-travel indexes built from that timeline in memory.
Indexed indexedRecording(const std::string& shape, const std::string& name) {
    Indexed r;
    r.path = testsupport::testTmpDir() + "/" + name + ".rpl";
    testsupport::writeShapedRecording(shape, kSteps, r.path);
    sqlite3* database = nullptr;
    sqlite3_open_v2(r.path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    r.loaded = orvreplay::loadRecording(r.path, "1", database).timeline;
    sqlite3_close(database);
    r.timeline = replaytest::indexedCopy(r.path, "1", *r.loaded);
    r.changes = std::make_shared<const ValueChanges>(r.timeline);
    r.checkpoints =
        std::make_shared<CheckpointStore>(kInterval, std::numeric_limits<std::size_t>::max());
    // The flag stays false throughout, so nothing tells build to stop early, and the store is
    // finished before a test writes it to a file.
    const std::atomic<bool> never{false};
    r.checkpoints->build(r.timeline, never);
    return r;
}

orvreplay::index::IndexSettings settingsIn(const std::string& folder) {
    orvreplay::index::IndexSettings settings;
    settings.folder = folder;
    return settings;
}

// A set gives each variable once and in ascending order, so two texts built from the same timeline
// ask the same questions in the same order.
std::set<int> variableIdsOf(const Timeline& timeline) {
    std::set<int> ids;
    for (Moment m = 0; m < timeline.size(); ++m)
        for (const auto& row : timeline.changesAt(m)) ids.insert(row.variableId);
    return ids;
}

// What the index of value changes answers, for every variable of the run.
std::string answersOf(const ValueChanges& changes, const Timeline& timeline) {
    std::string seen = "limit " + changes.limit() + "\n";
    // The ids come from the timeline instead of the index under test: a variable the index has
    // lost then shows up as a line without its changes.
    for (const int id : variableIdsOf(timeline)) {
        seen += std::to_string(id) + " top " + std::to_string(changes.topOf(id)) + ":";
        for (const Moment m : changes.changesOf(id)) {
            // A listed change may have no detail; it is written as [none], so that a detail lost
            // in the file shows in the text.
            const auto detail = changes.detailAt(id, m);
            seen += " " + std::to_string(m) +
                    (detail ? "[" + detail->path + " " + detail->before + "->" + detail->after + "]"
                            : "[none]");
        }
        // Moments 0, 1250 and 2499, whether or not the variable changed there, so that the value
        // held between changes is asked for too.
        for (const Moment m : {Moment{0}, Moment{kSteps / 2}, Moment{kSteps - 1}}) {
            const orvreplay::HeldValue held = changes.valueAt(id, m);
            seen += " @" + std::to_string(m) + "=" + held.text + "/" + held.kind;
        }
        seen += "\n";
    }
    return seen;
}

// The copies of every checkpoint, written out.
std::string checkpointsOf(const CheckpointStore& store, Moment moments) {
    std::string seen = "every " + std::to_string(store.interval()) + "\n";
    for (Moment m = 0; m < moments; m += store.interval()) {
        const auto checkpoint = store.atOrBefore(m);
        if (!checkpoint) return seen + "none at " + std::to_string(m);
        // The checkpoint's own moment is written, not m: were the one at 128 missing, atOrBefore
        // could give the one at 64, and the text would show it.
        seen += "at " + std::to_string(checkpoint->moment) + ":";
        for (const auto& copy : checkpoint->sources) {
            seen += " " + copy->name + "{" + copy->own->bytes;
            for (std::size_t i = 0; i < copy->functions.size(); ++i)
                seen += "|" + copy->functionNames[i] + "=" + copy->functions[i]->bytes;
            seen += "}";
        }
        seen += "\n";
    }
    return seen;
}

void flipByte(const std::string& path, off_t offset) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char byte = 0;
    // Reading first makes sure the offset is inside the file; a write alone could lengthen it.
    ASSERT_EQ(::pread(fd, &byte, 1, offset), 1);
    byte ^= 0x5a;
    ASSERT_EQ(::pwrite(fd, &byte, 1, offset), 1);
    ::close(fd);
}

std::uint64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

TEST(TravelIndex, ReadBackItAnswersAsTheIndexesInMemoryForEveryShape) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        SCOPED_TRACE(shape);
        const Indexed r = indexedRecording(shape, shape);
        TravelIndexFile file(r.path, "1", settingsIn(testsupport::testTmpDir() + "/" + shape));
        // Nothing is in this shape's own folder yet, so the first open has to report that there is
        // no file.
        EXPECT_FALSE(file.open(r.timeline));
        ASSERT_TRUE(file.write(*r.changes, *r.checkpoints));
        const auto read = file.open(r.timeline);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->checkpoints->complete());
        // checkpointsOf asks at multiples of the interval only, so this count is what would reveal
        // a checkpoint too many.
        EXPECT_EQ(read->checkpoints->count(), r.checkpoints->count());
        EXPECT_EQ(answersOf(*read->valueChanges, *r.timeline), answersOf(*r.changes, *r.timeline));
        EXPECT_EQ(checkpointsOf(*read->checkpoints, r.timeline->size()),
                  checkpointsOf(*r.checkpoints, r.timeline->size()));
    }
}

TEST(TravelIndex, ConsecutiveCheckpointsReadBackShareTheirEqualParts) {
    const Indexed r = indexedRecording("bench", "rec");
    TravelIndexFile file(r.path, "1", settingsIn(testsupport::testTmpDir() + "/cache"));
    ASSERT_TRUE(file.write(*r.changes, *r.checkpoints));
    const auto read = file.open(r.timeline);
    ASSERT_TRUE(read);
    std::size_t shared = 0;
    // Starts at the second checkpoint, so that m - kInterval does not go below zero: the first
    // pair compared is 0 and 64.
    for (Moment m = kInterval; m < r.timeline->size(); m += kInterval) {
        const auto before = read->checkpoints->atOrBefore(m - kInterval);
        const auto after = read->checkpoints->atOrBefore(m);
        ASSERT_TRUE(before && after);
        for (const auto& copy : after->sources) {
            // A source not yet present at the earlier checkpoint has nothing to share, and one
            // whose bytes changed need not share.
            const orvreplay::SourceCopy* earlier = before->sourceNamed(copy->name);
            if (earlier == nullptr || earlier->own->bytes != copy->own->bytes) continue;
            // Compares the pointers: equal bytes held twice would pass a comparison of text but
            // cost the memory that sharing saves.
            EXPECT_EQ(earlier->own, copy->own) << "at " << m << ", source " << copy->name;
            ++shared;
        }
    }
    // Without a single equal pair the loop would pass having checked nothing.
    EXPECT_GT(shared, 0u) << "the recording has no source unchanged between checkpoints";
}

TEST(TravelIndex, AFileThatCannotBeTrustedIsRefusedRemovedAndWrittenAgain) {
    const Indexed r = indexedRecording("bench", "rec");
    const Indexed other = indexedRecording("deep", "other");
    const std::string folder = testsupport::testTmpDir() + "/cache";
    const std::string expected = answersOf(*r.changes, *r.timeline);
    const struct Fault {
        const char* name;
        std::function<void(const std::string& file)> damage;
    } faults[] = {
        {"truncated to half",
         [](const std::string& file) {
             ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(sizeOf(file) / 2)), 0);
         }},
        {"empty", [](const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 0), 0); }},
        {"a damaged header", [](const std::string& file) { flipByte(file, 120); }},
        {"a damaged table of checksums",
         [](const std::string& file) { flipByte(file, static_cast<off_t>(sizeOf(file) - 3)); }},
        {"stale: the file of another recording under this one's name",
         [&](const std::string& file) {
             // Both files lie in one folder under different names, and the rename puts a whole
             // file of the wrong recording where this one's is looked for.
             TravelIndexFile theirs(other.path, "1", settingsIn(folder));
             ASSERT_TRUE(theirs.write(*other.changes, *other.checkpoints));
             ASSERT_EQ(::rename(theirs.path().c_str(), file.c_str()), 0);
         }},
        {"the timeline's index under its name: no time-travel sections",
         [&](const std::string& file) {
             // Recording, execution and identity are right and the file is whole, so the refusal
             // has to come from the missing sections.
             const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
             ASSERT_TRUE(orvreplay::index::writeIndexFile(fd, *r.loaded,
                                                          replaytest::identityFor(r.path, "1")));
             ::close(fd);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TravelIndexFile file(r.path, "1", settingsIn(folder));
        // write returns with the file in place, so it can be damaged and opened at once, with no
        // wait as TimelineIndex needs.
        ASSERT_TRUE(file.write(*r.changes, *r.checkpoints));
        fault.damage(file.path());
        EXPECT_FALSE(file.open(r.timeline));
        EXPECT_FALSE(exists(file.path())) << "a refused file is removed";
        ASSERT_TRUE(file.write(*r.changes, *r.checkpoints));
        const auto again = file.open(r.timeline);
        ASSERT_TRUE(again);
        EXPECT_EQ(answersOf(*again->valueChanges, *r.timeline), expected);
        ::unlink(file.path().c_str());
    }
}

TEST(TravelIndex, AFileDamagedWhileInUseIsMadeAgainFromTheTimeline) {
    const Indexed r = indexedRecording("bench", "rec");
    const std::string folder = testsupport::testTmpDir() + "/cache";
    const std::string changes = answersOf(*r.changes, *r.timeline);
    const std::string checkpoints = checkpointsOf(*r.checkpoints, r.timeline->size());
    const struct Fault {
        const char* name;
        std::function<void(const std::string& file)> damage;
    } faults[] = {
        {"a data block damaged",
         [](const std::string& file) {
             flipByte(file, static_cast<off_t>(orvreplay::IndexImage::kBlockBytes + 100));
         }},
        {"the file cut short",
         [](const std::string& file) {
             ASSERT_EQ(::truncate(file.c_str(),
                                  static_cast<off_t>(orvreplay::IndexImage::kBlockBytes + 10)),
                       0);
         }},
        {"the file emptied",
         [](const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 0), 0); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TravelIndexFile file(r.path, "1", settingsIn(folder));
        ASSERT_TRUE(file.write(*r.changes, *r.checkpoints));
        // Both offsets used above lie in the second block, at bytes 100 and 10 of it. More than
        // three blocks make sure that the flip hits the file and that the cut takes whole blocks
        // away, where truncate on a smaller file would lengthen it.
        ASSERT_GT(sizeOf(file.path()), 3 * orvreplay::IndexImage::kBlockBytes);
        // Opened before the damage, so the checks made at open have passed and the loss is found
        // only in reading.
        const auto read = file.open(r.timeline);
        ASSERT_TRUE(read);
        fault.damage(file.path());
        EXPECT_EQ(answersOf(*read->valueChanges, *r.timeline), changes);
        EXPECT_EQ(checkpointsOf(*read->checkpoints, r.timeline->size()), checkpoints);
        // Asked after both texts are made, since a block is made again when it is read. Without
        // it, equal answers could come from memory that the damage never reached.
        EXPECT_TRUE(read->valueChanges->arrays().image->repaired());
        ::unlink(file.path().c_str());
    }
}

}  // namespace
