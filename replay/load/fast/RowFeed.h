#pragma once
// A table scan whose rows SQLite hands over from inside its own loop: the
// statement's WHERE calls a function of ours with the row's columns, which
// passes them on and then says "no", so the statement returns no row. This
// spares the statement step and a column look-up per column of every row,
// a sixth of the work of scanning the moment tables. The columns arrive as
// the same values a SELECT of them gives, read by the sqlite3_value_*
// calls in the same way.
//
// The statement names the function as qx_feed(rowid, <columns>): the rowid
// first, which the load meter counts the scan by and the visitor does not
// see. The connection must be a ReadOnlyDatabase, which registers it.

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "replay/load/fast/TableScan.h"

namespace orvreplay::fastload {

// Registers qx_feed on a connection.
void registerRowFeed(sqlite3* database);

// The columns of a fed row read as the statements read them, by the same
// calls as PageRow (PageScan.h), so that a visitor takes either.
class FedRow {
  public:
    explicit FedRow(sqlite3_value* const* values) : values(values) {}
    int type(int column) const { return sqlite3_value_type(values[column]); }
    std::int64_t integer64(int column) const { return sqlite3_value_int64(values[column]); }
    int integer(int column) const { return sqlite3_value_int(values[column]); }
    JoinKey key(int column) const { return joinKeyOf(values[column]); }
    std::string_view text(int column) const { return valueText(values[column]); }
    std::size_t textLength(int column) const { return text(column).size(); }
    bool textRead(int) const { return true; }
    SortValue sortValue(int column) const { return sortValueOf(values[column]); }

  private:
    sqlite3_value* const* values;
};

class RowFeed : public ScanStatement {
  public:
    // Throws UnhandledShape when the statement cannot be prepared.
    using ScanStatement::ScanStatement;

    // Hands each row's columns (after the rowid) to visit(sqlite3_value*
    // const* columns), in the scan's order, until it returns false; false
    // then. What visit
    // throws is rethrown here once SQLite has stopped; a failing scan throws
    // UnhandledShape naming the table; the rows count on the load meter of
    // this thread, which may throw LoadCancelled (TableScan does the same).
    // The values live until visit returns.
    template <typename Visit>
    bool forEach(Visit&& visit) {
        Visitor visitor{&visit, [](void* self, sqlite3_value* const* columns) {
                            return (*static_cast<std::remove_reference_t<Visit>*>(self))(columns);
                        }};
        return run(visitor);
    }

  private:
    friend void registerRowFeed(sqlite3* database);
    struct Visitor {
        void* self;
        bool (*call)(void* self, sqlite3_value* const* columns);
    };
    bool run(Visitor& visitor);
    // Called by SQLite for each row; never throws.
    static void feed(sqlite3_context* context, int count, sqlite3_value** values);

    // Set while run lasts, read by feed on the same thread.
    Visitor* visitor = nullptr;
    bool stopped = false;
    std::exception_ptr failure;
};

}  // namespace orvreplay::fastload
