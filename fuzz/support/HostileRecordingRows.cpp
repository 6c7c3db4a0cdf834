/*
 * Carries generated rows into SQLite by two routes and reads the tables back for comparison. On
 * the bound route, add queues rows per table and hands every full batch to run, and finish splits
 * what is left into smaller statements; without finish, up to 15 rows per table stay unwritten.
 * The text route renders each value with literal and joins the rows into one statement per table.
 * Both routes index their per-table arrays by the numeric value of RecordingTable.
 */
#include "fuzz/support/HostileRecordingRows.h"

#include <cstdio>
#include <cstring>

#include "fuzz/support/FuzzProcess.h"
#include "tests/support/Recording.h"

namespace qxfuzz {
namespace {

// Must stay in the order of RecordingTable, whose values index this array; a swapped pair would
// send rows to the wrong table.
constexpr const char* kTableNames[kRecordingTables] = {
    "SOURCE",   "STACK_FRAME",    "STACK_MOMENT",        "TIMELINE",
    "VARIABLE", "VARIABLE_VALUE", "VARIABLEMOMENTENTITY"};

// Writes two digits per byte, high half first, so 0xC3 gives C3. The bytes are read as unsigned
// because a negative char would index before kHex.
void appendHex(std::string& out, const void* data, std::size_t size) {
    static const char* const kHex = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

bool plainText(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// index counts from 1, as SQLite numbers parameters. The explicit size keeps embedded NULs, and
// SQLITE_STATIC means SQLite reads the caller's bytes in place, so value must stay unchanged until
// the bindings are cleared.
void bind(sqlite3_stmt* statement, int index, const SqlValue& value) {
    const auto size = static_cast<int>(value.bytes.size());
    switch (value.kind) {
        case SqlValue::Kind::Null:
            sqlite3_bind_null(statement, index);
            break;
        case SqlValue::Kind::Integer:
            sqlite3_bind_int64(statement, index, value.integer);
            break;
        case SqlValue::Kind::Real:
            sqlite3_bind_double(statement, index, value.real);
            break;
        case SqlValue::Kind::Text:
            sqlite3_bind_text(statement, index, value.bytes.data(), size, SQLITE_STATIC);
            break;
        case SqlValue::Kind::Blob:
            sqlite3_bind_blob(statement, index, value.bytes.data(), size, SQLITE_STATIC);
            break;
    }
}

}  // namespace

const char* recordingTablesSql() { return testsupport::recordingSchemaSql().c_str(); }

std::string SqlValue::literal() const {
    switch (kind) {
        case Kind::Null:
            return "NULL";
        case Kind::Integer:
            return std::to_string(integer);
        case Kind::Real: {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", real);  // 17 digits read back exactly
            return text;
        }
        case Kind::Text:
            if (plainText(bytes)) {
                std::string out = "'";
                // A quote is doubled inside an SQL string: O'Brien becomes 'O''Brien'.
                for (const char c : bytes) out += c == '\'' ? "''" : std::string(1, c);
                return out + "'";
            } else {
                // Control and non-ASCII bytes go through hex, so the script stays printable: C3 28
                // FF FE becomes CAST(X'C328FFFE' AS TEXT), which has the type text rather than
                // blob.
                std::string out = "CAST(X'";
                appendHex(out, bytes.data(), bytes.size());
                return out + "' AS TEXT)";
            }
        case Kind::Blob: {
            std::string out = "X'";
            appendHex(out, bytes.data(), bytes.size());
            return out + "'";
        }
    }
    return "NULL";
}

// The tables must already exist. Each SELECT is prepared but not run, just to learn the column
// count, so the placeholders follow the schema: three columns give (?,?,?).
RecordingWriter::RecordingWriter(sqlite3* database) {
    for (std::size_t t = 0; t < kRecordingTables; ++t) {
        sqlite3_stmt* columns = nullptr;
        const std::string select = std::string("SELECT * FROM ") + kTableNames[t];
        require(sqlite3_prepare_v2(database, select.c_str(), -1, &columns, nullptr) == SQLITE_OK,
                "a recording table is missing");
        const int count = sqlite3_column_count(columns);
        sqlite3_finalize(columns);
        std::string values = "(?";
        for (int c = 1; c < count; ++c) values += ",?";
        values += ")";
        for (std::size_t size = 0; size < kSizes; ++size) {
            std::string insert =
                std::string("INSERT OR REPLACE INTO ") + kTableNames[t] + " VALUES " + values;
            // The first group is already there, so size 2 adds three more for 1 << 2 = 4 rows.
            for (std::size_t row = 1; row < std::size_t{1} << size; ++row) insert += "," + values;
            require(sqlite3_prepare_v3(database, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                       &inserts[t][size], nullptr) == SQLITE_OK,
                    "cannot prepare the insert of a recording table");
        }
        waiting[t].reserve(kBatch);
    }
}

// Must run while the connection is still open, since the statements belong to it.
RecordingWriter::~RecordingWriter() {
    for (const auto& sizes : inserts)
        for (sqlite3_stmt* insert : sizes) sqlite3_finalize(insert);
}

// Copies the row, so the caller may refill the same one. The sixteenth waiting row triggers the
// batch, and the queue is cleared only after run, whose bindings point into it.
void RecordingWriter::add(const RecordingRow& row) {
    const auto table = static_cast<std::size_t>(row.table);
    waiting[table].push_back(row);
    if (waiting[table].size() < kBatch) return;
    run(table, 0, kBatch);
    waiting[table].clear();
}

void RecordingWriter::finish() {
    for (std::size_t table = 0; table < kRecordingTables; ++table) {
        std::size_t first = 0;
        // Takes the set bits of the count from high to low, which keeps the rows in order: 13 rows
        // run as 8 from index 0, 4 from 8 and 1 from 12. The bit for 16 is never set here, as add
        // has already run full batches.
        for (std::size_t n = kBatch; n > 0; n /= 2) {
            if ((waiting[table].size() & n) == 0) continue;
            run(table, first, n);
            first += n;
        }
        waiting[table].clear();
    }
}

void RecordingWriter::run(std::size_t table, std::size_t first, std::size_t n) {
    // Finds the exponent that selects the statement: n = 8 gives size 3.
    std::size_t size = 0;
    while ((std::size_t{1} << size) < n) ++size;
    sqlite3_stmt* insert = inserts[table][size];
    int parameter = 1;
    for (std::size_t row = first; row < first + n; ++row) {
        const RecordingRow& values = waiting[table][row];
        // Parameters are numbered on across rows, so each row needs exactly as many values as its
        // table has columns; a shorter one would shift the values of those after it.
        for (std::size_t i = 0; i < values.count; ++i) bind(insert, parameter++, values.values[i]);
    }
    const bool refused = sqlite3_step(insert) != SQLITE_DONE;
    sqlite3_reset(insert);
    // The texts were bound without a copy, and their rows go once run.
    sqlite3_clear_bindings(insert);
    // A single refused row is dropped, which also ends the recursion: a refused batch of 16 leads
    // to 16 runs of one row and goes no deeper.
    if (!refused || n == 1) return;
    // The statement's rows were all undone: each goes again on its own.
    for (std::size_t row = first; row < first + n; ++row) run(table, row, 1);
}

void RecordingScript::add(const RecordingRow& row) {
    std::string& text = rows[static_cast<std::size_t>(row.table)];
    // Holds just the list after VALUES; the first row opens it and later ones are preceded by a
    // comma.
    text += text.empty() ? "\n  (" : ",\n  (";
    for (std::size_t i = 0; i < row.count; ++i)
        text += (i == 0 ? "" : ", ") + row.values[i].literal();
    text += ")";
}

std::vector<std::string> RecordingScript::statements() const {
    std::vector<std::string> out;
    for (std::size_t t = 0; t < kRecordingTables; ++t) {
        // VALUES with no rows is not valid SQL, so an unused table yields no statement.
        if (rows[t].empty()) continue;
        out.push_back(std::string("INSERT OR REPLACE INTO ") + kTableNames[t] + " VALUES" +
                      rows[t] + ";");
    }
    return out;
}

std::string dumpRecordingTables(sqlite3* database) {
    std::string out;
    for (const char* table : kTableNames) {
        out += std::string(table) + "\n";
        sqlite3_stmt* rows = nullptr;
        const std::string select = std::string("SELECT * FROM ") + table + " ORDER BY ID";
        require(sqlite3_prepare_v2(database, select.c_str(), -1, &rows, nullptr) == SQLITE_OK,
                "cannot read a recording table");
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                const int type = sqlite3_column_type(rows, c);
                // The type number keeps equal-looking values apart: integer 7 dumps as 1:7, text 7
                // as 3:37, and NULL as 5: with nothing after it.
                out += " " + std::to_string(type) + ":";
                if (type == SQLITE_INTEGER) {
                    out += std::to_string(sqlite3_column_int64(rows, c));
                } else if (type == SQLITE_FLOAT) {
                    const double real = sqlite3_column_double(rows, c);
                    // Raw bytes rather than decimal digits, so no rounding can make two different
                    // reals look alike.
                    appendHex(out, &real, sizeof real);
                } else if (type != SQLITE_NULL) {
                    // An empty blob comes back as a null pointer with size 0, which appendHex
                    // never reads.
                    const void* bytes = sqlite3_column_blob(rows, c);
                    appendHex(out, bytes, static_cast<std::size_t>(sqlite3_column_bytes(rows, c)));
                }
            }
            out += "\n";
        }
        sqlite3_finalize(rows);
    }
    return out;
}

}  // namespace qxfuzz
