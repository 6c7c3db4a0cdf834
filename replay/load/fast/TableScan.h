#pragma once
// Plain scans of one table: the statement, its bindings, and the count of
// the rows read on the load meter of its thread.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowRanges.h"

namespace orvreplay::fastload {

// The statement of one table scan: prepared (or UnhandledShape naming the
// table), bound as the reference statements bind, and watched by the load
// meter of its thread, if any (LoadMeter.h): a scan of a run of rowids
// counts the rowids it has passed, each scan stops the load once its caller
// asks.
class ScanStatement {
  public:
    ScanStatement(sqlite3* database, const std::string& sql, std::string_view table);
    ~ScanStatement();
    ScanStatement(const ScanStatement&) = delete;
    ScanStatement& operator=(const ScanStatement&) = delete;

    void bindText(int parameter, const std::string& text);
    void bindInteger(int parameter, std::int64_t value);
    // Binds ?1 and ?2 to the run's first and last rowid, which the meter
    // counts the scan's rows against.
    void bindRange(const RowRange& rows);
    sqlite3_stmt* get() const { return statement; }

  protected:
    // A row was read, of this rowid when the scan knows it. Throws
    // LoadCancelled once the caller of the load on the meter asked it to
    // stop.
    void countRow(std::int64_t rowid) {
        if (meter != nullptr && ++uncounted == kRowsPerCount) countRows(rowid);
    }
    void countRow() {
        if (meter != nullptr && ++uncounted == kRowsPerCount) countRows(range.first);
    }
    // The run is read to its end: every rowid of it counts.
    void countRun();
    // Throws UnhandledShape with SQLite's reason for the failed step.
    [[noreturn]] void stepFailed(const std::string& reason) const;

    sqlite3* const database;
    sqlite3_stmt* statement = nullptr;

  private:
    // Rows are counted in batches: the loading threads share the meter.
    static constexpr std::uint64_t kRowsPerCount = 4096;
    void countRows(std::int64_t rowid);

    const std::string table;
    LoadMeter* const meter;
    std::uint64_t uncounted = 0;
    RowRange range{1, 0};      // none bound: no rowid counts
    std::uint64_t passed = 0;  // rowids of the range counted so far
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
