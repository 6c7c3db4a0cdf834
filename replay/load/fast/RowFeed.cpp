#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

namespace {

// The feed whose statement this thread steps: a connection serves one
// thread, and SQLite calls qx_feed on the thread that steps the statement.
// (A pointer bound to the statement would be found again by a comparison of
// its type's name on every row.)
thread_local RowFeed* feeding = nullptr;

}  // namespace

void registerRowFeed(sqlite3* database) {
    // Direct only: no view or trigger of a recording can call it.
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(database, "qx_feed", -1, flags, nullptr, &RowFeed::feed, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
        throw UnhandledShape(std::string("the scans cannot be set up: ") +
                             sqlite3_errmsg(database));
    }
}

bool RowFeed::run(Visitor& rows) {
    sqlite3_reset(statement);
    visitor = &rows;
    stopped = false;
    failure = nullptr;
    RowFeed* const outer = feeding;
    feeding = this;
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW) result = sqlite3_step(statement);
    feeding = outer;
    visitor = nullptr;
    const std::string reason = result == SQLITE_DONE ? std::string() : sqlite3_errmsg(database);
    sqlite3_reset(statement);
    if (failure) std::rethrow_exception(failure);
    if (stopped) return false;
    if (result != SQLITE_DONE) stepFailed(reason);
    countRun();
    return true;
}

void RowFeed::feed(sqlite3_context* context, int count, sqlite3_value** values) {
    RowFeed* const self = feeding;
    if (self == nullptr || self->visitor == nullptr || count < 1) {
        sqlite3_result_error(context, "qx_feed called outside a scan", -1);
        return;
    }
    try {
        if (!self->visitor->call(self->visitor->self, values + 1)) {
            self->stopped = true;
            sqlite3_result_error(context, "scan stopped", -1);
            return;
        }
        self->countRow(sqlite3_value_int64(values[0]));
    } catch (...) {
        self->failure = std::current_exception();
        sqlite3_result_error(context, "scan failed", -1);
        return;
    }
    // False: the statement returns no row.
    sqlite3_result_int(context, 0);
}

}  // namespace orvreplay::fastload
