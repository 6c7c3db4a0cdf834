#pragma once
// The index of one execution for one session: opened when a valid one is
// in the cache folder, else written from the timeline the session loaded
// into memory, on a thread of its own, so that the next session of the
// same recording opens it at once. Every failure (no cache folder, a
// folder that cannot be written, a full disk, a damaged file) says so in
// one log line and leaves the session on its timeline from memory.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "replay/index/IndexCache.h"
#include "replay/index/IndexFormat.h"
#include "replay/timeline/SpillArea.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::index {

// A timeline on an index file open as `fd` (taken over), checked against
// the identity; throws IndexFault saying why it cannot be used. Its long
// value texts are read from the recording at `recordingPath`, where the
// loader left them, `recordingHolder` kept as long as they may be (it keeps
// that path naming the recording: HeldRecording.h). `repair`, when given,
// makes the image's bytes afresh if a block proves damaged.
std::shared_ptr<const Timeline> openIndexFile(int fd, const Identity& identity,
                                              const std::string& recordingPath,
                                              IndexImage::Repair repair = {},
                                              std::shared_ptr<const void> recordingHolder = {});
// Writes the index of a timeline held in memory to `fd` from its start;
// false when a write fails or `cancelled` turns true.
bool writeIndexFile(int fd, const Timeline& timeline, const Identity& identity,
                    const std::atomic<bool>* cancelled = nullptr,
                    std::uint32_t formatVersion = kFormatVersion);
// The index bytes of a timeline held in memory, as writeIndexFile writes
// them, through a fill (IndexImage.h): the repair of an image.
bool fillIndexImage(const Timeline& timeline, const Identity& identity,
                    const IndexImage::Fill& fill);

// Whether the cache folder holds a valid-looking index of the execution
// (its header and table checked) with at least one moment: the launch's
// check of the recording then needs no query of the execution's moments,
// which takes seconds on a long recording whose execution is stored last.
bool indexHoldsMoments(const std::string& recordingPath, const std::string& executionId,
                       const IndexSettings& settings);

class TimelineIndex {
  public:
    // recordingHolder is kept by whatever may open recordingPath later (the
    // long texts of an indexed timeline, its repair).
    TimelineIndex(std::string recordingPath, std::string executionId, IndexSettings settings,
                  std::shared_ptr<const void> recordingHolder = {});
    ~TimelineIndex();
    TimelineIndex(const TimelineIndex&) = delete;
    TimelineIndex& operator=(const TimelineIndex&) = delete;

    // The timeline of the valid index of this recording and execution; none
    // when there is none (one failing its checks is removed, to be made again).
    std::shared_ptr<const Timeline> open();
    // For the load that follows when open() found no index: while the
    // returned scope lives, the load's large arrays go to a file of the
    // cache folder (SpillArea.h), when the recording is large enough
    // (settings.boundedFrom); none otherwise. They stay there while the
    // session replays from them, so that its memory stays bounded, and the
    // file goes with the timeline.
    std::unique_ptr<SpillArea::Scope> boundedLoad();
    // Writes the index of the loaded timeline on a thread of its own. With
    // the setting "always" it is written at once, and the timeline on it is
    // returned for the session to replay from; else (or when it cannot be
    // written) `loaded` is.
    std::shared_ptr<const Timeline> keep(std::shared_ptr<const Timeline> loaded);
    // Waits until the index is written (or given up).
    void waitWritten();
    // The index file's path; empty before open or keep, or without a cache.
    std::string indexPath() const { return cache ? cache->pathOf(name) : std::string(); }

  private:
    bool prepare();
    void write(const std::shared_ptr<const Timeline>& loaded);
    IndexImage::Repair repairOf() const;

    const std::string recordingPath;
    const std::string executionId;
    const IndexSettings settings;
    const std::shared_ptr<const void> recordingHolder;
    // Set by prepare (the calling thread), then read by the writer.
    std::optional<Identity> identity;
    std::optional<IndexCache> cache;
    std::string name;
    std::thread writer;  // joined (never cut short) when the index goes
    // Set by boundedLoad, read by keep (the calling thread) and the writer
    // it starts.
    bool bounded = false;
    std::chrono::steady_clock::time_point loadBegan;
    SpillArea::Setting spill;
};

}  // namespace orvreplay::index
