/*
 * Opens a read-only SQLite connection and registers the row feed on it, closing it again if either
 * step fails.
 */
#include "replay/load/fast/ReadOnlyDatabase.h"

#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

ReadOnlyDatabase::ReadOnlyDatabase(const std::string& path) {
    // Each connection serves one thread, so SQLite's own mutex is not needed.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
        const std::string reason = database != nullptr ? sqlite3_errmsg(database) : "out of memory";
        // The reason is copied first, since SQLite's message does not outlive the connection.
        sqlite3_close(database);
        database = nullptr;
        throw UnhandledShape("the recording cannot be opened read-only: " + reason);
    }
    try {
        registerRowFeed(database);
    } catch (...) {
        // A constructor that throws runs no destructor, so the connection is closed here.
        sqlite3_close(database);
        throw;
    }
}

ReadOnlyDatabase::~ReadOnlyDatabase() { sqlite3_close(database); }

}  // namespace orvreplay::fastload
