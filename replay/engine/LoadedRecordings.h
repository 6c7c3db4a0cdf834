#pragma once
// Timelines already loaded by this process, for a host that launches many
// replays of one recording (a harness driving sessions one after another):
// a Timeline never changes once loaded, so every emulator of the same
// recording file and execution can share one instead of loading it again.
// A recording is known by its path, its execution id and the file's size
// and modification time, so a file written again since is loaded again.
// What time travel derives from a timeline alone (its checkpoints, once built
// whole, and the index of where its values change) is kept with it, so a
// later replay of the same timeline starts no thread to build them again.
// Holds a few recordings, the oldest forgotten first. Thread-safe.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "replay/load/RecordingLoad.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/ValueChanges.h"

namespace brisel::debug {

class LoadedRecordings {
  public:
    // The load made earlier of this recording and execution, if still kept
    // and the file is unchanged since.
    std::optional<orvreplay::RecordingLoad> find(const std::string& databasePath,
                                                 const std::string& executionId) const;
    // Keeps a load for later replays of the same recording and execution.
    void keep(const std::string& databasePath, const std::string& executionId,
              orvreplay::RecordingLoad load);

    // The time-travel indexes of a timeline this shelf holds; either may be
    // empty (not made yet, or the timeline is no longer kept).
    struct TravelIndexes {
        std::shared_ptr<orvreplay::CheckpointStore> checkpoints;
        std::shared_ptr<const orvreplay::ValueChanges> valueChanges;
    };
    TravelIndexes travelIndexesOf(const std::shared_ptr<const orvreplay::Timeline>& timeline) const;
    // Keeps an index made from a timeline the shelf holds (nothing else);
    // a checkpoint store only once it is built whole.
    void keepCheckpoints(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                         std::shared_ptr<orvreplay::CheckpointStore> checkpoints);
    void keepValueChanges(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                          std::shared_ptr<const orvreplay::ValueChanges> valueChanges);

  private:
    struct Entry {
        std::string databasePath;
        std::string executionId;
        std::int64_t fileSize = -1;
        std::int64_t modifiedNanoseconds = -1;
        orvreplay::RecordingLoad load;
        TravelIndexes indexes;
    };

    // Size and modification time of the file; -1, -1 when it cannot be read.
    static Entry identify(const std::string& databasePath, const std::string& executionId);

    mutable std::mutex mutex;
    std::deque<Entry> entries;  // under mutex, oldest first
};

}  // namespace brisel::debug
