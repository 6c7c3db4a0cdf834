/*
 * Saves the value changes and checkpoints of a time-travel session as one index file and opens
 * them again through a block-wise image. Writing gathers the sections of both indexes, then
 * streams them through a put callback into a build of the cache folder. Opening checks the layout
 * against the recording's identity, makes views on the image and gives it a way to rebuild its
 * bytes. Both directions go through prepare, which settles identity, folder and file name once.
 */
#include "replay/engine/TravelIndexFile.h"

#include <unistd.h>

#include <limits>
#include <utility>

#include "common/LogRecord.h"
#include "common/PositionedIo.h"
#include "replay/index/RecordingIdentity.h"
#include "replay/state/CheckpointSections.h"
#include "replay/timeline/ValueChangeSections.h"

namespace orvreplay {

namespace {

constexpr char kTravelSuffix[] = "-travel.qxi";

// Both indexes' sections, valid while this lives.
struct TravelSources {
    // The order of the members matters: checkpointSources is built from stored, so stored has to
    // be declared, and thus initialised, before it. The joined list puts the value-change sections
    // ahead of the checkpoint sections.
    TravelSources(const ValueChanges& changes, const CheckpointStore& checkpoints)
        : stored(checkpoints.stored()),
          changeSources(ValueChangeSections::of(changes)),
          checkpointSources(CheckpointSections::of(stored, checkpoints.interval())) {
        sections = changeSources->sections;
        sections.insert(sections.end(), checkpointSources->sections.begin(),
                        checkpointSources->sections.end());
    }
    const std::vector<std::shared_ptr<const StateCheckpoint>> stored;
    const std::unique_ptr<ValueChangeSections::Sources> changeSources;
    const std::unique_ptr<CheckpointSections::Sources> checkpointSources;
    std::vector<SectionSource> sections;
};

// The image's bytes made afresh: both indexes built again from the
// timeline, the checkpoints on the grid the file holds, which a walk
// without a budget fills alike.
IndexImage::Repair repairOf(std::shared_ptr<const Timeline> timeline, int interval,
                            const index::Identity& identity) {
    // Timeline and identity are captured by value, since the image may call this long after the
    // opening function has returned.
    return [timeline, interval, identity](const IndexImage::Fill& fill) {
        const ValueChanges changes(timeline);
        CheckpointStore store(interval, std::numeric_limits<std::size_t>::max());
        const std::atomic<bool> never{false};
        store.build(timeline, never);
        return writeTravelIndex(changes, store, identity,
                                [&fill](std::uint64_t offset, const void* data, std::size_t n) {
                                    fill(offset, data, n);
                                    // Fill reports nothing back, so the writer is told that the
                                    // put succeeded.
                                    return true;
                                });
    };
}

}  // namespace

// Cuts at the last dot: "abc.qxi" gives "abc-travel.qxi". The result still ends in the suffix the
// cache folder lists, so eviction counts these files too.
std::string travelIndexName(const std::string& timelineIndexName) {
    const std::string stem = timelineIndexName.substr(0, timelineIndexName.rfind('.'));
    return stem + kTravelSuffix;
}

TravelIndexes openTravelIndexFile(int fd, const index::Identity& identity,
                                  std::shared_ptr<const Timeline> timeline) {
    index::IndexLayout layout;
    try {
        // Until the image below takes the descriptor, a throw would leave it open, so it is closed
        // here and the exception passed on.
        layout = index::readLayout(fd, identity);
    } catch (...) {
        ::close(fd);
        throw;
    }
    auto image = std::make_shared<IndexImage>(
        fd, layout.fileBytes, std::move(layout.blockChecksums), layout.firstDataBlock);
    TravelIndexes indexes;
    const auto source = CheckpointSections::view(image, layout.sections);
    indexes.valueChanges = ValueChangeSections::view(image, layout.sections, timeline);
    // Set only now because the rebuild needs the checkpoint interval, which is known once the
    // checkpoint view exists.
    image->setRepair(repairOf(timeline, source->interval(), identity));
    indexes.checkpoints =
        std::make_shared<CheckpointStore>(source->interval(), checkpointBudget(timeline->size()));
    indexes.checkpoints->adopt(source);
    return indexes;
}

bool writeTravelIndex(const ValueChanges& changes, const CheckpointStore& checkpoints,
                      const index::Identity& identity, const index::Put& put) {
    const TravelSources sources(changes, checkpoints);
    std::uint64_t bytes = 0;
    return index::writeIndex(sources.sections, identity, put, bytes);
}

TravelIndexFile::TravelIndexFile(std::string recordingPath, std::string executionId,
                                 index::IndexSettings settings)
    : recordingPath(std::move(recordingPath)),
      executionId(std::move(executionId)),
      settings(std::move(settings)) {}

bool TravelIndexFile::prepare() {
    // A repeated call gives the first outcome again, failure included: without a cache the answer
    // stays false.
    if (prepared) return cache.has_value();
    prepared = true;
    if (!settings.enabled) return false;
    identity = index::identityOf(recordingPath, executionId);
    if (!identity) return false;
    std::string why;
    cache = index::IndexCache::open(index::cacheFolderOf(settings), why);
    name = travelIndexName(index::indexFileName(*identity));
    return cache.has_value();
}

std::optional<TravelIndexes> TravelIndexFile::open(
    const std::shared_ptr<const Timeline>& timeline) {
    // The timeline is tested first, so one that is not on an index file returns without touching
    // the cache folder.
    if (!timeline->isIndexed() || !prepare()) return std::nullopt;
    const int fd = cache->openIndex(name);
    if (fd < 0) return std::nullopt;
    try {
        auto indexes = openTravelIndexFile(fd, *identity, timeline);
        qxlog::info("time-travel indexes read from the index file " + cache->pathOf(name));
        return indexes;
    } catch (const IndexFault& fault) {
        qxlog::error(std::string("time-travel index file made again: ") + fault.what());
        // The removal also clears the way for a later write, as startBuild refuses a name that
        // already exists.
        cache->remove(name);
        return std::nullopt;
    }
}

bool TravelIndexFile::write(const ValueChanges& changes, const CheckpointStore& checkpoints) {
    if (!prepare() || !checkpoints.complete()) return false;
    try {
        // Has to outlive the writeIndex call below, because the sections refer to data held here.
        const TravelSources sources(changes, checkpoints);
        // The size is worked out before writing so that startBuild can check the disk for room.
        const std::uint64_t bytes = index::indexBytesOf(sources.sections);
        std::string why;
        const auto build = cache->startBuild(name, bytes, why);
        if (!build) {
            qxlog::info("no time-travel index file written: " + why);
            return false;
        }
        std::uint64_t written = 0;
        const int fd = build->fd();
        const bool whole = index::writeIndex(
            sources.sections, *identity,
            [fd](std::uint64_t offset, const void* data, std::size_t n) {
                return writeFully(fd, data, n, offset);
            },
            written);
        // After a failed write commit is not called, and dropping the build removes the temporary
        // file. Only a failed commit fills why, so the message is chosen by whole.
        if (!whole || !build->commit(why)) {
            qxlog::error("no time-travel index file written: " +
                         (whole ? why : "writing " + name + " failed"));
            return false;
        }
        qxlog::info("time-travel index file written: " + cache->pathOf(name) + ", " +
                    std::to_string(bytes) + " bytes");
        // Runs after the commit so that the new file counts toward the total; passing its name
        // keeps it from being the one removed.
        cache->evict(settings.cacheLimit, name);
        return true;
    } catch (const std::exception& e) {
        // An exception becomes a false result, so the session goes on without the file; unwinding
        // has already dropped any build.
        qxlog::error(std::string("no time-travel index file written: ") + e.what());
        return false;
    }
}

}  // namespace orvreplay
