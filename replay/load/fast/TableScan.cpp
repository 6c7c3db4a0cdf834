#include "replay/load/fast/TableScan.h"

namespace orvreplay::fastload {

ScanStatement::ScanStatement(sqlite3* database, const std::string& sql, std::string_view table)
    : database(database), table(table), meter(LoadMeter::ofThisThread()) {
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string reason = sqlite3_errmsg(database);
        sqlite3_finalize(statement);
        statement = nullptr;
        throw UnhandledShape("table " + this->table + " cannot be read: " + reason);
    }
}

ScanStatement::~ScanStatement() {
    if (meter != nullptr && uncounted > 0) meter->rowsRead(uncounted);
    sqlite3_finalize(statement);
}

void ScanStatement::bindText(int parameter, const std::string& text) {
    sqlite3_bind_text(statement, parameter, text.c_str(), -1, SQLITE_TRANSIENT);
}

void ScanStatement::bindInteger(int parameter, std::int64_t value) {
    sqlite3_bind_int64(statement, parameter, value);
}

void ScanStatement::countRows() {
    meter->rowsRead(uncounted);
    uncounted = 0;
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
