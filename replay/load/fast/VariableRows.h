#pragma once
// VARIABLE read a run of rows at a time (each run on its own thread) and
// joined into one table in rowid order: each row numbered by its place, its
// texts interned once, its tree level kept as ORDER BY sorts it, and its
// rows found by the id they carry.

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"

namespace orvreplay::fastload {

struct VariableRow {
    std::uint32_t modifier;    // in the text pool
    std::uint32_t name;        // in the text pool
    int id;                    // ID, as the statement reads it
    int treeLevel;             // TREELEVEL, as the statement reads it
    std::int32_t levelOrder;   // TREELEVEL when it is an integer of 32 bits
    std::uint32_t otherLevel;  // else its index in the kept sort values; kNoRow for such an integer
};

// How VARIABLE is read (RunScan.h), for the connection that lays it out.
TableReading variableReading(sqlite3* database);

// The rows of one run of VARIABLE.
struct VariableRun {
    TextPool texts;
    std::vector<VariableRow> rows;
    std::vector<SortValue> otherLevels;
    RowsByKey ids;  // of the run's rows, numbered from 0, not sealed

    // Reads the run's rows; throws UnhandledShape when the table cannot be read.
    void read(const ThreadReader& reader, const TableReading& variables, const RowRange& rows,
              SlowerRoads& slower);
};

// The VARIABLE table.
class Variables {
  public:
    // The runs joined in their order (they are emptied).
    explicit Variables(std::vector<VariableRun>& runs);

    std::size_t size() const { return rows.size(); }
    const VariableRow& operator[](std::uint32_t row) const { return rows[row]; }
    const RowsByKey& ids() const { return idIndex; }
    const JoinedPools& texts() const { return textPools; }
    // How two rows' TREELEVELs sort (negative, zero, positive).
    int compareLevels(std::uint32_t a, std::uint32_t b) const {
        const VariableRow& first = rows[a];
        const VariableRow& second = rows[b];
        if (first.otherLevel == kNoRow && second.otherLevel == kNoRow) {
            return first.levelOrder < second.levelOrder
                       ? -1
                       : (first.levelOrder > second.levelOrder ? 1 : 0);
        }
        return compareSortValues(levelOf(first), levelOf(second));
    }
    // Whether two rows read the same in the statement's columns.
    bool sameContents(std::uint32_t a, std::uint32_t b) const;

  private:
    SortValue levelOf(const VariableRow& row) const;

    JoinedPools textPools;
    std::vector<VariableRow> rows;
    std::vector<SortValue> otherLevels;
    RowsByKey idIndex;
};

}  // namespace orvreplay::fastload
