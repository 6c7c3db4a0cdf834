// Index files that cannot be trusted: one stale, truncated, damaged or of
// another format is refused at open, removed and written again; a block
// damaged or cut off while a session reads the index is made again from the
// recording, and the session sees the same timeline; a cache folder that
// cannot be written leaves the session on its timeline from memory; two
// sessions writing one index at once leave one whole file, and a reader
// meanwhile never sees half of it; the folder keeps to its size limit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "tests/replay/index/IndexTestSupport.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::Timeline;
using orvreplay::index::IndexSettings;
using orvreplay::index::TimelineIndex;

// The bench index must reach past byte 40000 at this length: one fault below flips the byte there,
// and flipByte fails when it can read none.
constexpr std::int64_t kSteps = 3000;

// The timeline as loaded, with its dump taken before any damage is done. Each reopened index is
// judged against this text, so the expected side does not pass through an index file.
struct Recorded {
    std::string path;
    std::shared_ptr<const Timeline> timeline;
    std::string dump;
};

std::string dumpOf(const Timeline& timeline) {
    return replaytest::dumpTimeline(timeline, {}, false);
}

// The execution given here picks what is loaded, while writeIndexOf names execution 1 itself. The
// two must agree, or a timeline would be stored under the identity of another.
Recorded recordingOf(const std::string& shape, const std::string& name, const char* execution) {
    Recorded r;
    r.path = testsupport::testTmpDir() + "/" + name + ".rpl";
    testsupport::writeShapedRecording(shape, kSteps, r.path);
    sqlite3* database = nullptr;
    sqlite3_open_v2(r.path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    r.timeline = orvreplay::loadRecording(r.path, execution, database).timeline;
    sqlite3_close(database);
    r.dump = dumpOf(*r.timeline);
    return r;
}

IndexSettings settingsIn(const std::string& folder) {
    IndexSettings settings;
    settings.folder = folder;
    return settings;
}

// Writes the index of a recording's execution 1 through a TimelineIndex.
std::string writeIndexOf(const Recorded& r, const IndexSettings& settings) {
    TimelineIndex index(r.path, "1", settings);
    // Null says that no usable index lies at the path yet. The loops below unlink the file after
    // each round for this reason: a whole one left over would open and fail the check in the next
    // round.
    EXPECT_EQ(index.open(), nullptr);
    index.keep(r.timeline);
    // keep may return before the file is complete, and callers truncate, flip or measure it at
    // once.
    index.waitWritten();
    return index.indexPath();
}

// The offset must lie inside the file: the read has to yield one byte, so a fault aimed past the
// end fails the test instead of lengthening the file.
void flipByte(const std::string& path, off_t offset) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, offset), 1);
    // The mask is not zero, so the byte changes whatever it held: 0x00 becomes 0x5a and 0x5a
    // becomes 0x00.
    byte ^= 0x5a;
    ASSERT_EQ(::pwrite(fd, &byte, 1, offset), 1);
    ::close(fd);
}

// A file that cannot be found counts as 0 bytes, the same as an empty one; exists tells the two
// apart.
std::uint64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

TEST(IndexFault, AnIndexThatCannotBeTrustedIsRefusedAndWrittenAgain) {
    const Recorded recording = recordingOf("bench", "rec", "1");
    const Recorded other = recordingOf("deep", "other", "1");
    const std::string folder = testsupport::testTmpDir() + "/cache";
    const IndexSettings settings = settingsIn(folder);
    const struct Fault {
        const char* name;
        std::function<void(const std::string& index)> damage;
    } faults[] = {
        {"truncated to half",
         [](const std::string& index) {
             ASSERT_EQ(::truncate(index.c_str(), static_cast<off_t>(sizeOf(index) / 2)), 0);
         }},
        {"truncated within its header",
         [](const std::string& index) { ASSERT_EQ(::truncate(index.c_str(), 100), 0); }},
        {"empty", [](const std::string& index) { ASSERT_EQ(::truncate(index.c_str(), 0), 0); }},
        {"a damaged header", [](const std::string& index) { flipByte(index, 120); }},
        {"a damaged table of checksums",
         [](const std::string& index) { flipByte(index, static_cast<off_t>(sizeOf(index) - 3)); }},
        {"stale: the index of another recording under this one's name",
         [&](const std::string& index) {
             // The other recording's index goes into the same folder under its own name and then
             // replaces this one. It was written whole, so a check for damage alone would let it
             // pass: only the recording it was made from is wrong.
             const std::string otherIndex = writeIndexOf(other, settings);
             ASSERT_EQ(::rename(otherIndex.c_str(), index.c_str()), 0);
         }},
        {"of another format version",
         [&](const std::string& index) {
             // Timeline and identity are the right ones here; the version is the single difference
             // from a file that would open.
             const int fd = ::open(index.c_str(), O_WRONLY | O_TRUNC);
             ASSERT_TRUE(orvreplay::index::writeIndexFile(
                 fd, *recording.timeline, replaytest::identityFor(recording.path, "1"), nullptr,
                 orvreplay::index::kFormatVersion + 1));
             ::close(fd);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string index = writeIndexOf(recording, settings);
        ASSERT_TRUE(exists(index));
        fault.damage(index);
        TimelineIndex damaged(recording.path, "1", settings);
        // The refusing object is used again for keep below, so a refusal must leave it able to
        // write the replacement.
        EXPECT_EQ(damaged.open(), nullptr);
        EXPECT_FALSE(exists(index)) << "a refused index is removed";
        // Written again, it opens and holds the same timeline.
        damaged.keep(recording.timeline);
        damaged.waitWritten();
        TimelineIndex again(recording.path, "1", settings);
        const auto reopened = again.open();
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(replaytest::firstDifference(recording.dump, dumpOf(*reopened)), "");
        ::unlink(index.c_str());
    }
}

TEST(IndexFault, ABlockLostWhileInUseIsMadeAgainFromTheRecording) {
    const Recorded recording = recordingOf("bench", "rec", "1");
    const IndexSettings settings = settingsIn(testsupport::testTmpDir() + "/cache");
    const struct Fault {
        const char* name;
        std::function<void(const std::string& index)> damage;
    } faults[] = {
        {"a data block damaged", [](const std::string& index) { flipByte(index, 40000); }},
        {"the file cut short",
         [](const std::string& index) { ASSERT_EQ(::truncate(index.c_str(), 20000), 0); }},
        {"the file emptied",
         [](const std::string& index) { ASSERT_EQ(::truncate(index.c_str(), 0), 0); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string index = writeIndexOf(recording, settings);
        TimelineIndex opening(recording.path, "1", settings);
        // Opened while the file is still whole, so the damage is met only when blocks are read
        // later.
        const auto indexed = opening.open();
        ASSERT_NE(indexed, nullptr);
        fault.damage(index);
        // Every block is touched: those lost are made again, never a signal.
        EXPECT_EQ(replaytest::firstDifference(recording.dump, dumpOf(*indexed)), "");
        // An equal dump alone would also come from data read before the damage; this shows that
        // the lost block was met and rebuilt.
        EXPECT_TRUE(indexed->indexImage()->repaired());
        ::unlink(index.c_str());
    }
}

TEST(IndexFault, ACacheFolderThatCannotBeWrittenLeavesTheTimelineInMemory) {
    const Recorded recording = recordingOf("bench", "rec", "1");
    const std::string base = testsupport::testTmpDir();
    testsupport::writeFile(base + "/a-file", "not a folder");
    ASSERT_EQ(::mkdir((base + "/theirs").c_str(), 0700), 0);
    // Root is not held back by permission bits, so mode 0500 would not keep it out. Under root the
    // folder goes to another owner instead, and the refusal has to rest on that.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((base + "/theirs").c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::chmod((base + "/theirs").c_str(), 0500), 0);
    }
    for (const std::string& folder :
         {base + "/a-file", base + "/a-file/qxreplay", base + "/theirs"}) {
        SCOPED_TRACE(folder);
        TimelineIndex index(recording.path, "1", settingsIn(folder));
        EXPECT_EQ(index.open(), nullptr);
        const auto kept = index.keep(recording.timeline);
        index.waitWritten();
        // The pointers are compared: keep hands back the very timeline it was given, not a copy.
        EXPECT_EQ(kept, recording.timeline);
        EXPECT_FALSE(
            exists(folder + "/" +
                   orvreplay::index::indexFileName(replaytest::identityFor(recording.path, "1"))));
    }
    ::chmod((base + "/theirs").c_str(), 0700);
}

TEST(IndexFault, TwoSessionsWritingOneIndexLeaveOneWholeFile) {
    const Recorded recording = recordingOf("big-texts", "rec", "1");
    const std::string folder = testsupport::testTmpDir() + "/cache";
    const IndexSettings settings = settingsIn(folder);
    std::atomic<bool> writing{true};
    std::atomic<int> seen{0};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (writing) {
            TimelineIndex reading(recording.path, "1", settings);
            if (const auto indexed = reading.open()) {
                ++seen;
                // A half-written file could still give the right dump once its bad blocks are made
                // again from the recording, so a repair counts as wrong too.
                if (dumpOf(*indexed) != recording.dump || indexed->indexImage()->repaired())
                    ++wrong;
            }
        }
    });
    {
        TimelineIndex first(recording.path, "1", settings);
        TimelineIndex second(recording.path, "1", settings);
        std::thread a([&] { first.keep(recording.timeline); });
        std::thread b([&] { second.keep(recording.timeline); });
        a.join();
        b.join();
        // The joins only end the calls to keep; the writing may go on after them, and the reader
        // should run until both are done.
        first.waitWritten();
        second.waitWritten();
    }
    writing = false;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    TimelineIndex after(recording.path, "1", settings);
    const auto indexed = after.open();
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(replaytest::firstDifference(recording.dump, dumpOf(*indexed)), "");
    // No temporary file is left, only the index and its lock.
    const std::string state = testsupport::folderState(folder);
    EXPECT_EQ(state.find(".tmp"), std::string::npos) << state;
}

TEST(IndexFault, TheFolderKeepsToItsLimitTheLeastRecentlyUsedGoingFirst) {
    const Recorded first = recordingOf("bench", "first", "1");
    const Recorded second = recordingOf("deep", "second", "1");
    const Recorded third = recordingOf("wide-array", "third", "1");
    IndexSettings settings = settingsIn(testsupport::testTmpDir() + "/cache");
    const std::string firstIndex = writeIndexOf(first, settings);
    const std::string secondIndex = writeIndexOf(second, settings);
    // The second was used long ago, the first just now.
    struct timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, secondIndex.c_str(), old, 0), 0);
    // Room for all three but a byte: the least recently used one goes.
    const std::uint64_t thirdBytes =
        orvreplay::index::indexBytesOf(orvreplay::TimelineSections::of(*third.timeline)->sections);
    // All three indexes together come to one byte more than this limit, so something must go, and
    // dropping the second is enough. The third's size is computed from its sections because the
    // limit has to be set before that file exists.
    settings.cacheLimit = sizeOf(firstIndex) + sizeOf(secondIndex) + thirdBytes - 1;
    const std::string thirdIndex = writeIndexOf(third, settings);
    EXPECT_TRUE(exists(firstIndex));
    EXPECT_FALSE(exists(secondIndex));
    EXPECT_TRUE(exists(thirdIndex));
    // A limit below the newest index keeps the newest alone.
    settings.cacheLimit = 1;
    // The limit of one byte is below this index's own size too, so by size alone it would have to
    // go as well.
    TimelineIndex again(second.path, "1", settings);
    again.keep(second.timeline);
    again.waitWritten();
    EXPECT_FALSE(exists(firstIndex));
    EXPECT_FALSE(exists(thirdIndex));
    EXPECT_TRUE(exists(secondIndex));
}

}  // namespace
