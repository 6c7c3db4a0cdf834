#pragma once
// The one wrapper of the recording reader around SQLite's prepared
// statements: a statement that finalizes itself, texts read the same way
// everywhere (SQL NULL reads as the empty text), and a failed prepare that
// simply yields no rows, which is how every reader treats a recording that
// lacks a table or column.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvreplay {

// A text column as its bytes; SQL NULL reads as the empty text. The view
// lives until the statement steps again or is finalized.
std::string_view columnText(sqlite3_stmt* statement, int column);

class SqliteStatement {
  public:
    SqliteStatement(sqlite3* database, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool prepared() const { return statement != nullptr; }
    sqlite3_stmt* get() const { return statement; }

    // The execution id is always bound as text; SQLite's affinity lets it
    // match an integer column.
    void bindText(int parameter, const std::string& text);
    void bindInt(int parameter, int value);

    // True while the statement yields a row; any other step result (the end,
    // an error, no statement) ends the rows.
    bool nextRow();
    // Back to before its first row, its bindings kept, to be stepped again.
    void reset();

    std::string_view text(int column) const { return columnText(statement, column); }
    int integer(int column) const { return sqlite3_column_int(statement, column); }
    std::int64_t integer64(int column) const { return sqlite3_column_int64(statement, column); }
    int type(int column) const { return sqlite3_column_type(statement, column); }

  private:
    sqlite3_stmt* statement = nullptr;
};

}  // namespace orvreplay
