/*
 * Reads single texts back by rowid through one prepared statement, which a mutex lets one thread
 * use at a time. Each result is compared with the length and hash the caller passes in; a mismatch
 * is logged once per object, outside the lock, and the text is returned anyway.
 */
#include "replay/load/RecordedTexts.h"

#include "common/LogRecord.h"
#include "replay/load/fast/LoadValues.h"

namespace orvreplay {

namespace {

const char* const kTextByRowid = "SELECT VALUEASSTRING FROM VARIABLE_VALUE WHERE rowid = ?1";

}  // namespace

RecordedTexts::RecordedTexts(const std::string& path) {
    // SQLite's own connection mutex is left out, as read takes the class's.
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(database, kTextByRowid, -1, &statement, nullptr) != SQLITE_OK) {
        // The message is copied before the close frees it. The destructor does not run when a
        // constructor throws, so both handles are released here.
        const std::string reason = database != nullptr ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_finalize(statement);
        sqlite3_close(database);
        throw fastload::UnhandledShape("the recording's long texts cannot be read back: " + reason);
    }
}

RecordedTexts::~RecordedTexts() {
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

std::string RecordedTexts::read(std::uint64_t place, std::uint32_t length,
                                std::uint64_t hash) const {
    std::string text;
    bool found = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(place));
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // As the variable load statement reads the column: its text.
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const int size = sqlite3_column_bytes(statement, 0);
            if (bytes != nullptr && size > 0) text.assign(bytes, static_cast<std::size_t>(size));
            found = true;
        }
        // Ends the read and lets the next call bind again; the column's bytes were copied before
        // this, since it invalidates them.
        sqlite3_reset(statement);
    }
    const bool same =
        found && text.size() == length && textutil::textHash(text.data(), text.size()) == hash;
    // A missing row also counts as changed and gives an empty text.
    if (!same && !toldChanged.exchange(true)) {
        qxlog::error("the recording changed since it was loaded: a value text reads otherwise now");
    }
    return text;
}

}  // namespace orvreplay
