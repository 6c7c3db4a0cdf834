#pragma once
// The value texts a fast load left in the recording (DeferredText.h): each
// read again, when someone asks for it, from its VARIABLE_VALUE row by
// rowid, on a read-only connection of its own that keeps the file open for
// as long as the timeline lives. A text found otherwise than it was at the
// load (a recording changed since, which the replay never does itself) is
// said once in the log and given as it reads now.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/DeferredText.h"

namespace orvreplay {

class RecordedTexts : public textutil::TextSource {
  public:
    // Throws fastload::UnhandledShape when the recording cannot be opened
    // or its texts cannot be read back.
    explicit RecordedTexts(const std::string& path);
    ~RecordedTexts() override;
    RecordedTexts(const RecordedTexts&) = delete;
    RecordedTexts& operator=(const RecordedTexts&) = delete;

    // place: the rowid of the text's VARIABLE_VALUE row.
    std::string read(std::uint64_t place, std::uint32_t length, std::uint64_t hash) const override;

  private:
    // Guarded by mutex: the connection and its statement serve one read at a time.
    mutable std::mutex mutex;
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    mutable std::atomic<bool> toldChanged{false};
};

}  // namespace orvreplay
