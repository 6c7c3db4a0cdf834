#pragma once
// The fast loader's connections to the recording: read-only, one per
// thread, with the row feed of RowFeed.h registered.

#include <sqlite3.h>

#include <string>

namespace orvreplay::fastload {

// One read-only connection, used by one thread (no SQLite mutex).
class ReadOnlyDatabase {
  public:
    // Throws UnhandledShape when the file cannot be opened.
    explicit ReadOnlyDatabase(const std::string& path);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    sqlite3* get() const { return database; }

  private:
    sqlite3* database = nullptr;
};

}  // namespace orvreplay::fastload
