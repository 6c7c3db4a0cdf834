/*
 * Prepares both ways of reading one table: the statement that feeds a run of rows through qx_feed,
 * and the page layout.
 */
#include "replay/load/fast/RunScan.h"

namespace orvreplay::fastload {

TableReading tableReading(sqlite3* database, const char* table,
                          const std::vector<ColumnWanted>& columns) {
    std::string feed = std::string("SELECT NULL FROM ") + table +
                       " NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND qx_feed(rowid";
    // Same order as the layout's, so a column has one index either way.
    for (const ColumnWanted& column : columns) feed += std::string(", ") + column.name;
    feed += ")";
    return TableReading{table, std::move(feed), layoutOf(database, table, columns)};
}

}  // namespace orvreplay::fastload
