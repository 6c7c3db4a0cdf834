/*
 * A failed prepare leaves a null statement, which binding, stepping and resetting check for, so
 * callers can run the whole sequence and get no rows; column reads belong after a nextRow that
 * returned true.
 */
#include "replay/load/SqliteStatement.h"

namespace orvreplay {

std::string_view columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return std::string_view();
    // Asked after the text, since sqlite3_column_text may convert the value and so change its
    // length.
    const int length = sqlite3_column_bytes(statement, column);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

SqliteStatement::SqliteStatement(sqlite3* database, const std::string& sql) {
    if (database == nullptr ||
        sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        // Finalizing null does nothing, so a null database passes here too.
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement); }

void SqliteStatement::bindText(int parameter, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not outlive this
    // call.
    if (statement != nullptr)
        sqlite3_bind_text(statement, parameter, text.c_str(), -1, SQLITE_TRANSIENT);
}

void SqliteStatement::bindInt(int parameter, int value) {
    if (statement != nullptr) sqlite3_bind_int(statement, parameter, value);
}

bool SqliteStatement::nextRow() {
    return statement != nullptr && sqlite3_step(statement) == SQLITE_ROW;
}

void SqliteStatement::reset() {
    if (statement != nullptr) sqlite3_reset(statement);
}

}  // namespace orvreplay
