#pragma once
// Plain scans of one table: the statement, its bindings, and the count of
// the rows read on the load meter of its thread.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

// The statement of one table scan: prepared (or UnhandledShape naming the
// table), bound as the reference statements bind, and the count of the rows
// it read on the load meter of its thread, if any (LoadMeter.h).
class ScanStatement {
  public:
    ScanStatement(sqlite3* database, const std::string& sql, std::string_view table);
    ~ScanStatement();
    ScanStatement(const ScanStatement&) = delete;
    ScanStatement& operator=(const ScanStatement&) = delete;

    void bindText(int parameter, const std::string& text);
    void bindInteger(int parameter, std::int64_t value);
    sqlite3_stmt* get() const { return statement; }

  protected:
    // A row was read. Throws LoadCancelled once the caller of the load on
    // the meter asked it to stop.
    void countRow() {
        if (meter != nullptr && ++uncounted == kRowsPerCount) countRows();
    }
    // Throws UnhandledShape with SQLite's reason for the failed step.
    [[noreturn]] void stepFailed(const std::string& reason) const;

    sqlite3* const database;
    sqlite3_stmt* statement = nullptr;

  private:
    // Rows are handed to the meter in batches: the loading threads share it.
    static constexpr std::uint64_t kRowsPerCount = 4096;
    void countRows();

    const std::string table;
    LoadMeter* const meter;
    std::uint64_t uncounted = 0;
};

// One statement stepped to its end. Any failure (to prepare, or while
// stepping) throws UnhandledShape naming the table read.
class TableScan : public ScanStatement {
  public:
    using ScanStatement::ScanStatement;

    // Back to the first row, keeping the bindings.
    void reset() { sqlite3_reset(statement); }
    // True while there is a row. Throws LoadCancelled once the caller of
    // the load on the meter of this thread asked it to stop.
    bool next();
};

}  // namespace orvreplay::fastload
