#pragma once
// Timelines already loaded by this process, for a host that launches many
// replays of one recording (a harness driving sessions one after another):
// a Timeline never changes once loaded, so every emulator of the same
// recording file and execution can share one instead of loading it again.
// A recording is known by its path, its execution id and the file's size
// and modification time, so a file written again since is loaded again.
// Holds a few recordings, the oldest forgotten first. Thread-safe.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "replay/RecordingLoad.h"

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

  private:
    struct Entry {
        std::string databasePath;
        std::string executionId;
        std::int64_t fileSize = -1;
        std::int64_t modifiedNanoseconds = -1;
        orvreplay::RecordingLoad load;
    };
    // Size and modification time of the file; -1, -1 when it cannot be read.
    static Entry identify(const std::string& databasePath, const std::string& executionId);

    mutable std::mutex mutex;
    std::deque<Entry> entries;  // under mutex, oldest first
};

}  // namespace brisel::debug
