#pragma once
// The time-travel indexes of one execution (the index of value changes and
// the checkpoints) kept in a file beside its timeline's index file, so that
// a later time-travel session on that index reads them instead of walking
// the whole run: "<name>-travel.qxi" in the same cache folder, in the same
// format (IndexFormat.h: header, sections, a checksum per block) and of the
// same identity, with the sections of TravelSectionIds.h.
//
// Why a file of its own: the timeline's index is written by whichever mode
// loads the recording first, before any walk; the time-travel indexes are
// made by the first time-travel session over that index (their value
// texts are the index's, which every load of the recording lays out alike),
// and added then without writing the timeline again. Deleting either file
// is safe: it is made again.
//
// A session reads the file through an image (IndexImage.h): the changes,
// the checkpoints' parts and copies are read block by block as the replay
// asks for them. A block found damaged makes the image ask for its bytes
// afresh: the indexes built again from the timeline, the session going on
// from memory.

#include <memory>
#include <optional>
#include <string>

#include "replay/index/IndexCache.h"
#include "replay/index/IndexFormat.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/Timeline.h"
#include "replay/timeline/ValueChanges.h"

namespace orvreplay {

struct TravelIndexes {
    std::shared_ptr<const ValueChanges> valueChanges;
    std::shared_ptr<CheckpointStore> checkpoints;  // complete
};

// The indexes of a file open as `fd` (taken over) for the timeline they
// were made of; throws IndexFault when the file fails its checks.
TravelIndexes openTravelIndexFile(int fd, const index::Identity& identity,
                                  std::shared_ptr<const Timeline> timeline);
// Writes the indexes as a travel index file through `put` (IndexFormat.h);
// false when a write fails. The store must be complete.
bool writeTravelIndex(const ValueChanges& changes, const CheckpointStore& checkpoints,
                      const index::Identity& identity, const index::Put& put);

class TravelIndexFile {
  public:
    TravelIndexFile(std::string recordingPath, std::string executionId,
                    index::IndexSettings settings);

    // The indexes kept for this timeline (a timeline on its index file);
    // none when there are none, or the file failed its checks (it is then
    // removed, to be made again).
    std::optional<TravelIndexes> open(const std::shared_ptr<const Timeline>& timeline);
    // Keeps the indexes in the file, unless another session does now; says
    // what went wrong in one log line.
    bool write(const ValueChanges& changes, const CheckpointStore& checkpoints);
    std::string path() const { return cache ? cache->pathOf(name) : std::string(); }

  private:
    bool prepare();

    const std::string recordingPath;
    const std::string executionId;
    const index::IndexSettings settings;
    // Set by the first prepare, on the session's loading thread; the
    // writer runs after it.
    bool prepared = false;
    std::optional<index::Identity> identity;
    std::optional<index::IndexCache> cache;
    std::string name;
};

// The travel index file's name beside the timeline's index file `name`.
std::string travelIndexName(const std::string& timelineIndexName);

}  // namespace orvreplay
