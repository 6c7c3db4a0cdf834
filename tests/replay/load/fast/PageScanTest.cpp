// The table b-trees read from the file's pages: every row of every run, in
// rowid order, with its fields as SQLite reads them, whatever the page size,
// the reserved bytes, the depth of the tree, the records spilling to overflow
// pages, the rows deleted and the columns added later; and a value SQLite
// would convert, or a file with a log beside it, is left to SQLite.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/load/fast/PageFile.h"
#include "replay/load/fast/PageScan.h"
#include "replay/load/fast/ReadOnlyDatabase.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/TableLayout.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

namespace fastload = orvreplay::fastload;
using fastload::Accepts;

// The table T's rows: rowid, then K (an integer), then X (a text).
const std::vector<fastload::ColumnWanted> kColumns = {
    {"rowid", Accepts::Integer}, {"K", Accepts::Integer}, {"X", Accepts::Text}};

// Gives both readers one text form, so that their rows compare as strings. The types are needed
// because a NULL also reads as 0 or as an empty text: a NULL in X prints null, an empty text
// prints ''.
std::string rowOf(std::int64_t rowid, int kType, std::int64_t k, int xType, std::string_view x) {
    return std::to_string(rowid) + " " +
           (kType == SQLITE_NULL ? std::string("null") : std::to_string(k)) + " " +
           (xType == SQLITE_NULL ? std::string("null") : "'" + std::string(x) + "'");
}

// The run's rows as SQLite reads them.
std::vector<std::string> bySqlite(sqlite3* database, const fastload::RowRange& run) {
    // An empty run such as 1..0 matches no row in BETWEEN and gives an empty list, which is what
    // the page reader must give too.
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT rowid, K, X FROM T WHERE rowid BETWEEN ?1 AND ?2", -1,
                       &statement, nullptr);
    sqlite3_bind_int64(statement, 1, run.first);
    sqlite3_bind_int64(statement, 2, run.last);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // For a NULL, sqlite3_column_text returns a null pointer, which is replaced by an empty
        // string below. The length comes from sqlite3_column_bytes, so a zero byte inside a text
        // would not cut it short.
        const auto* x = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        rows.push_back(
            rowOf(sqlite3_column_int64(statement, 0), sqlite3_column_type(statement, 1),
                  sqlite3_column_int64(statement, 1), sqlite3_column_type(statement, 2),
                  std::string_view(x != nullptr ? x : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)))));
    }
    sqlite3_finalize(statement);
    return rows;
}

// Reads the run from the pages with a file and a scan made afresh, so a fault in one run leaves
// nothing behind for the next. A PageFault passes through to the caller.
std::vector<std::string> byPages(const std::string& path, const fastload::TableLayout& layout,
                                 const fastload::RowRange& run) {
    fastload::PageFile file(path, fastload::readGeometry(path));
    fastload::PageScan scan(file, layout);
    std::vector<std::string> rows;
    scan.forEach(run, [&](const fastload::PageRow& row) {
        // Fields 0, 1 and 2 are rowid, K and X, in the order in which the layout was asked for
        // them. rowOf copies the text, so nothing refers to the row after the callback.
        rows.push_back(
            rowOf(row.integer64(0), row.type(1), row.integer64(1), row.type(2), row.text(2)));
        return true;
    });
    return rows;
}

// The reserved bytes are a field of their own because buildTable sets them by a file control, not
// by SQL; cases that leave the field out get 0.
struct TableCase {
    std::string label;
    std::string sql;        // makes table T
    int reservedBytes = 0;  // at the end of every page
};

// Integers of every width SQLite stores, texts that spill to overflow pages,
// NULLs, sparse and negative rowids.
const char* const kRows = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO T (rowid, K, X) SELECT
  CASE WHEN i % 7 = 0 THEN -i ELSE i * 13 END,
  CASE i % 9 WHEN 0 THEN NULL WHEN 1 THEN 0 WHEN 2 THEN 1 WHEN 3 THEN -100
    WHEN 4 THEN 30000 WHEN 5 THEN 8000000 WHEN 6 THEN -2000000000
    WHEN 7 THEN 140000000000000 ELSE 9223372036854775807 - i END,
  CASE WHEN i % 11 = 0 THEN NULL WHEN i % 97 = 0 THEN printf('%.*c', 20000 + i, 'v')
    ELSE 'text ' || i END
FROM n;
)sql";

// Each case changes how the same kind of rows lies in the file. The 20 KB texts spill to overflow
// pages at 512 and 4096 bytes but fit on a leaf of 65536. Rows stored before X was added have no
// field for it and must read as NULL. Without the rowid alias, K is the first field of the record
// instead of the second. Incremental vacuum puts pointer map pages among the others.
std::vector<TableCase> tableCases() {
    const std::string table = "CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, X TEXT);";
    return {
        {"pages of 4096 bytes", table + kRows},
        {"pages of 512 bytes: a deep tree", "PRAGMA page_size = 512;" + table + kRows},
        {"pages of 65536 bytes", "PRAGMA page_size = 65536;" + table + kRows},
        {"rows deleted and the pages reused",
         table + kRows +
             "DELETE FROM T WHERE rowid % 3 = 0; INSERT INTO T (K, X) VALUES (5, 'a');"},
        {"a column added after the rows",
         "CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO T (rowid, K) SELECT i * 3, i FROM n;"
         "ALTER TABLE T ADD COLUMN X TEXT; UPDATE T SET X = 'late' WHERE rowid % 5 = 0;"},
        {"no rowid alias, the key a column of its own",
         "CREATE TABLE T (K INTEGER, X TEXT);" + std::string(kRows)},
        {"incremental vacuum", "PRAGMA auto_vacuum = INCREMENTAL;" + table + kRows},
        {"bytes reserved at the end of every page", table + kRows, 40},
    };
}

std::string buildTable(const TableCase& c) {
    const std::string path = testsupport::testTmpDir() + "/pages.db";
    std::remove(path.c_str());
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    int reserved = c.reservedBytes;
    // Set before any SQL runs, so that the first page is already written with the reserved bytes.
    if (reserved > 0) sqlite3_file_control(database, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved);
    char* error = nullptr;
    const int result = sqlite3_exec(database, c.sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before SQLite's buffer is freed, and the connection is closed before
    // the throw, so a failed statement leaks neither.
    const std::string reason = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(database);
    if (result != SQLITE_OK) throw std::runtime_error("SQL failed: " + reason);
    return path;
}

TEST(PageScan, EveryRunReadsAsSqliteReadsIt) {
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    // On the rows of kRows, -100..100 crosses zero with 20 rows: 14 negative rowids from -98 to
    // -7, and 6 positive ones from 13 to 78. 39000 is the highest rowid, written for i = 3000.
    // 5..5 names a rowid that is absent, and 1..0 is empty.
    const fastload::RowRange runs[] = {{kLowest, kHighest},   {-100, 100},       {1, 0},
                                       {13 * 500, 13 * 1700}, {39000, kHighest}, {5, 5},
                                       {kLowest, -2000}};
    for (const TableCase& c : tableCases()) {
        SCOPED_TRACE(c.label);
        std::string path;
        ASSERT_NO_THROW(path = buildTable(c));
        const fastload::ReadOnlyDatabase database(path);
        const fastload::TableLayout layout = fastload::layoutOf(database.get(), "T", kColumns);
        // Without this check a layout refused by layoutOf would go on to the page reader, and the
        // failure would hide the reason given here.
        ASSERT_TRUE(layout.usable) << layout.unusableBecause;
        const fastload::PageGeometry geometry = fastload::readGeometry(path);
        // Shows that the reserve took effect, as the last case would otherwise repeat the first.
        // With pages of 4096 bytes and 40 reserved, 4056 are usable.
        EXPECT_EQ(geometry.pageSize - geometry.usableSize, static_cast<unsigned>(c.reservedBytes));
        for (const fastload::RowRange& run : runs) {
            SCOPED_TRACE(std::to_string(run.first) + ".." + std::to_string(run.last));
            std::vector<std::string> pages;
            // A PageFault is a failure here: the page reader must handle these runs by itself, not
            // leave them to SQLite.
            ASSERT_NO_THROW(pages = byPages(path, layout, run));
            EXPECT_EQ(pages, bySqlite(database.get(), run));
        }
    }
}

// A column that takes long texts leaves the bytes of one in its overflow
// pages, and says how long it is; a short one, and one kept on its leaf,
// read as always.
TEST(PageScan, ALongTextSpillingToOverflowPagesMayStayUnread) {
    const std::string path = buildTable(
        {"", std::string("CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, X TEXT);") + kRows});
    const fastload::ReadOnlyDatabase database(path);
    // Only X differs from kColumns: LongText in place of Text permits the scan to leave the bytes
    // of a spilled text unread.
    const fastload::TableLayout layout = fastload::layoutOf(
        database.get(), "T",
        {{"rowid", Accepts::Integer}, {"K", Accepts::Integer}, {"X", Accepts::LongText}});
    ASSERT_TRUE(layout.usable);
    fastload::PageFile file(path, fastload::readGeometry(path));
    fastload::PageScan scan(file, layout);
    std::size_t unread = 0;
    sqlite3_stmt* statement = nullptr;
    // The cast makes length count bytes, not characters. For a NULL the length is NULL too, which
    // sqlite3_column_int64 reads as 0, so textLength must be 0 for such rows.
    sqlite3_prepare_v2(database.get(), "SELECT length(CAST(X AS BLOB)), K FROM T WHERE rowid = ?1",
                       -1, &statement, nullptr);
    scan.forEach(
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
        [&](const fastload::PageRow& row) {
            sqlite3_bind_int64(statement, 1, row.integer64(0));
            // Every rowid found in the pages must also be found by SQLite. K is compared as well,
            // to show that leaving X unread does not disturb the other fields.
            EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
            EXPECT_EQ(row.textLength(2),
                      static_cast<std::size_t>(sqlite3_column_int64(statement, 0)));
            EXPECT_EQ(row.integer64(1), sqlite3_column_int64(statement, 1));
            // The length has been checked above for read and unread texts alike; a text left
            // unread must also reach the least size for it.
            if (!row.textRead(2)) {
                ++unread;
                EXPECT_GE(row.textLength(2), fastload::kLeastUnreadTextBytes);
            }
            // SQLite refuses to bind to a statement that has been stepped and not reset, so
            // without this the next row's rowid could not be bound.
            sqlite3_reset(statement);
            return true;
        });
    // Of the 30 multiples of 97 up to 3000, two, 1067 and 2134, are also multiples of 11 and hold
    // NULL, which leaves 28.
    sqlite3_finalize(statement);
    // The rows of i % 97 == 0 (and not i % 11 == 0) among 3000 hold 20 KB texts.
    EXPECT_EQ(unread, 28u);
}

TEST(PageScan, AValueSqliteConvertsLeavesTheRunToSqlite) {
    // Column affinity keeps these values as they are: 2.5 stays a real, 'seven' a text and the
    // bytes a blob. Read as an integer, SQLite would turn 2.5 into 2 and 'seven' into 0, a
    // conversion the page reader must refuse. Rowid 26 is the row of i = 2.
    for (const char* odd :
         {"UPDATE T SET K = 2.5 WHERE rowid = 26;", "UPDATE T SET K = 'seven' WHERE rowid = 26;",
          "UPDATE T SET X = X'00ff' WHERE rowid = 26;"}) {
        SCOPED_TRACE(odd);
        const std::string path = buildTable(
            {"", std::string("CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, X TEXT);") +
                     kRows + odd});
        const fastload::ReadOnlyDatabase database(path);
        const fastload::TableLayout layout = fastload::layoutOf(database.get(), "T", kColumns);
        ASSERT_TRUE(layout.usable);
        // The run 1..100 contains rowid 26 and must fault as a whole; 27..100 starts just after
        // it, so the odd value affects only runs that contain it.
        EXPECT_THROW(byPages(path, layout, {1, 100}), fastload::PageFault);
        // A run without it reads.
        EXPECT_EQ(byPages(path, layout, {27, 100}), bySqlite(database.get(), {27, 100}));
    }
}

// Both tables are empty, so the refusal must come from the declarations alone. Rows stored before
// a column with a default was added do not hold that default; SQLite fills it in when it reads
// them.
TEST(PageScan, ColumnsSqliteConvertsOrFillsAreNotReadFromThePages) {
    const struct {
        const char* declaration;
        const char* because;
    } cases[] = {
        {"CREATE TABLE T (ID INTEGER PRIMARY KEY, K REAL, X TEXT);", "converted"},
        {"CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER); ALTER TABLE T ADD COLUMN X TEXT "
         "DEFAULT 'none';",
         "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        const std::string path = buildTable({"", c.declaration});
        const fastload::ReadOnlyDatabase database(path);
        const fastload::TableLayout layout = fastload::layoutOf(database.get(), "T", kColumns);
        EXPECT_FALSE(layout.usable);
        // The reason is searched for a word of its own case, so a layout refused on other grounds
        // does not pass.
        EXPECT_NE(layout.unusableBecause.find(c.because), std::string::npos)
            << layout.unusableBecause;
    }
}

TEST(PageScan, AFileWithALogOrAJournalBesideItIsNotReadByPages) {
    const std::string path =
        buildTable({"", "CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER, X TEXT);"});
    // The file reads while it stands alone, so the faults in the loop come from the file put
    // beside it.
    EXPECT_NO_THROW(fastload::readGeometry(path));
    for (const char* beside : {"-wal", "-journal"}) {
        SCOPED_TRACE(beside);
        // The content is no real log, so its presence must be enough. With a log or journal the
        // database file may not hold the committed state by itself: newer pages may be in the log,
        // or a rollback may be pending.
        testsupport::writeFile(path + beside, "bytes of a log");
        EXPECT_THROW(fastload::readGeometry(path), fastload::PageFault);
        // Removed so that the next turn tests the other suffix alone, and the last check below has
        // no log beside the file.
        std::remove((path + beside).c_str());
    }
    // Overwrites the database, so this has to come last. The file no longer begins with the header
    // string of an SQLite database.
    testsupport::writeFile(path, "no database at all, only a line of text long enough");
    EXPECT_THROW(fastload::readGeometry(path), fastload::PageFault);
}

}  // namespace
