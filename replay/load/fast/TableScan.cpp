/*
 * Prepares and binds the scan of one table and reports its progress to its thread's load meter.
 * bindRange sets the run that progress is measured against, countRows reports on the way and
 * countRun adds what is left at the end. The rowids already reported are kept in passed, so a
 * bound run never advances the meter by more than its span.
 */
#include "replay/load/fast/TableScan.h"

#include <algorithm>

namespace orvreplay::fastload {

ScanStatement::ScanStatement(sqlite3* database, const std::string& sql, std::string_view table)
    : database(database), table(table), meter(LoadMeter::ofThisThread()) {
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        // Copied before finalizing, since later SQLite calls may overwrite the message. The
        // destructor does not run when the constructor throws, so the statement is finalized here.
        const std::string reason = sqlite3_errmsg(database);
        sqlite3_finalize(statement);
        statement = nullptr;
        throw UnhandledShape("table " + this->table + " cannot be read: " + reason);
    }
}

ScanStatement::~ScanStatement() { sqlite3_finalize(statement); }

void ScanStatement::bindText(int parameter, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the text, so the caller's string need not outlive the call.
    sqlite3_bind_text(statement, parameter, text.c_str(), -1, SQLITE_TRANSIENT);
}

void ScanStatement::bindInteger(int parameter, std::int64_t value) {
    sqlite3_bind_int64(statement, parameter, value);
}

void ScanStatement::bindRange(const RowRange& rows) {
    bindInteger(1, rows.first);
    bindInteger(2, rows.last);
    range = rows;
    passed = 0;
}

void ScanStatement::countRows(std::int64_t rowid) {
    uncounted = 0;
    if (!range.empty() && rowid >= range.first) {
        // Rowids are counted, not rows, so holes count as passed: in a run 1 to 10000, a batch
        // ending at rowid 6000 brings the total to 6000.
        const std::uint64_t reached = std::min(RowRange{range.first, rowid}.span(), range.span());
        if (reached > passed) {
            meter->advance(reached - passed);
            passed = reached;
        }
    }
    meter->stopIfCancelled();
}

void ScanStatement::countRun() {
    // Tested here because countRun has no guard before it, unlike countRows, which countRow calls
    // only with a meter.
    if (meter == nullptr) return;
    const std::uint64_t all = range.span();
    if (all > passed) meter->advance(all - passed);
    passed = all;
    // Short runs reach no count on the way: each end is a place to stop too.
    meter->stopIfCancelled();
}

void ScanStatement::stepFailed(const std::string& reason) const {
    throw UnhandledShape("reading table " + table + " failed: " + reason);
}

bool TableScan::next() {
    const int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        countRow();
        return true;
    }
    if (result == SQLITE_DONE) return false;
    stepFailed(sqlite3_errmsg(database));
}

}  // namespace orvreplay::fastload
