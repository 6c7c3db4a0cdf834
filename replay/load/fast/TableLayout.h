#pragma once
// Where the columns a scan reads lie in a table's records, as SQLite itself
// reads them: its own program for a plain SELECT of those columns (EXPLAIN)
// names the table's root page and, for each column, the field of the record
// or the rowid it reads. A table whose program does anything else with the
// columns (an affinity applied on reading, a column computed, a default
// for a column added later) is read by SQLite.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvreplay::fastload {

// What a scan accepts in a column read from the pages; any other value
// sends its run to SQLite, which converts it as the statements would.
enum class Accepts : std::uint8_t {
    Integer,   // NULL or an integer
    Text,      // NULL or a text
    LongText,  // NULL or a text, whose bytes a long one may leave unread in its overflow pages
    Any,       // any value, read by SQLite's own comparison elsewhere
};

struct ColumnWanted {
    const char* name;  // "rowid" for the rowid
    Accepts accepts;
};

struct TableLayout {
    bool usable = false;
    std::string unusableBecause;
    std::uint32_t rootPage = 0;
    // For each column wanted: the record's field, or kRowid.
    static constexpr int kRowid = -1;
    std::vector<int> fields;
    std::vector<Accepts> accepts;
    int mostFields = 0;  // the fields a record needs to hold them all
};

// The layout of `table` (as named in the recording) for these columns.
TableLayout layoutOf(sqlite3* database, const std::string& table,
                     const std::vector<ColumnWanted>& columns);

}  // namespace orvreplay::fastload
