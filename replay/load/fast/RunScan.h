#pragma once
// One run of a table's rows read by the fastest way that reproduces the
// statements: from the b-tree pages (PageScan.h) when the table's layout
// allows, else, or when a row holds a value SQLite would convert, by
// SQLite's own scan fed row by row (RowFeed.h). Either way the visitor gets
// the row's columns by the same calls (PageRow, FedRow). A run that leaves
// the pages for SQLite is a slower road of the fast path, which the load
// reports once per table.

#include <sqlite3.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "replay/load/fast/PageFile.h"
#include "replay/load/fast/PageScan.h"
#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

// What one thread reads with: its connection, and its reader of the
// recording's pages when they can be read directly (else null).
struct ThreadReader {
    sqlite3* database;
    PageFile* pages;
};

// How a table is read: by SQLite, the feed's statement (whose ?1 and ?2
// bound a run's rowids, and whose qx_feed names the rowid, then the
// columns), and by pages, its layout of the same columns.
struct TableReading {
    const char* table;
    std::string feed;
    TableLayout layout;
};
// The reading of `columns` of `table`, laid out on `database`.
TableReading tableReading(sqlite3* database, const char* table,
                          const std::vector<ColumnWanted>& columns);

// The slower roads the threads of a load took, each told once; any thread.
class SlowerRoads {
  public:
    void take(const std::string& road) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (told.insert(road).second) roads.push_back(road);
    }
    std::vector<std::string> all() {
        const std::lock_guard<std::mutex> lock(mutex);
        return roads;
    }

  private:
    std::mutex mutex;
    std::set<std::string> told;      // guarded by mutex
    std::vector<std::string> roads;  // guarded by mutex, in the order first told
};

// Hands each row of the run to visit(const auto& row), until it returns
// false. When the pages cannot give the run, `restart` forgets what visit
// was given so far and SQLite reads the run again. Throws what visit
// throws, UnhandledShape when SQLite cannot read the table.
template <typename Visit, typename Restart>
void scanRun(const ThreadReader& reader, const TableReading& table, const RowRange& run,
             SlowerRoads& slower, Visit&& visit, Restart&& restart) {
    if (reader.pages != nullptr && table.layout.usable) {
        try {
            PageScan scan(*reader.pages, table.layout);
            scan.forEach(run, [&](const PageRow& row) { return visit(row); });
            return;
        } catch (const PageFault& fault) {
            slower.take(std::string("rows of ") + table.table + " read by SQLite: " + fault.what());
            restart();
        }
    }
    RowFeed feed(reader.database, table.feed, table.table);
    feed.bindRange(run);
    feed.forEach([&](sqlite3_value* const* values) { return visit(FedRow(values)); });
}

}  // namespace orvreplay::fastload
