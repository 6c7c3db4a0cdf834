/*
 * Reads VARIABLE in separate runs and joins them into one table. Each run numbers its rows, texts
 * and unusual levels from zero, so it can be filled without knowing the others; the Variables
 * constructor then shifts those numbers by what the earlier runs contributed. The runs must come
 * in table order, because a row's number is its place.
 */
#include "replay/load/fast/VariableRows.h"

#include <limits>

#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

namespace {

// The claims of the change rows number variable rows below 2^31 (RecordClaims.h).
constexpr std::size_t kMostVariableRows = std::size_t{1} << 31;

}  // namespace

TableReading variableReading(sqlite3* database) {
    // The order of this list is fixed by VariableRun::read, which fetches the columns by their
    // positions 0 to 3.
    return tableReading(database, "VARIABLE",
                        {{"ID", Accepts::Integer},
                         {"MODIFIER", Accepts::Text},
                         {"NAME", Accepts::Text},
                         {"TREELEVEL", Accepts::Integer}});
}

void VariableRun::read(const ThreadReader& reader, const TableReading& variables,
                       const RowRange& range, SlowerRoads& slower) {
    rows.reserve(roomFor(range));
    ids.expectRows(roomFor(range));
    scanRun(
        reader, variables, range, slower,
        [&](const auto& row) {
            const std::uint32_t number = rowNumber(rows.size(), "VARIABLE");
            const JoinKey id = row.key(0);
            if (id.kind == JoinKey::Integer) ids.add(number, id.value);
            if (id.kind == JoinKey::Other) ids.noteOtherKey();
            VariableRow variable{};
            variable.modifier = texts.add(row.text(1));
            variable.name = texts.add(row.text(2));
            variable.id = row.integer(0);
            SortValue level = row.sortValue(3);
            variable.treeLevel = row.integer(3);
            variable.otherLevel = kNoRow;
            // A level of 2147483647 goes into levelOrder; 2147483648 no longer fits and is kept
            // whole in otherLevels, with levelOrder left at 0.
            if (level.isInteger() && level.integer >= std::numeric_limits<std::int32_t>::min() &&
                level.integer <= std::numeric_limits<std::int32_t>::max()) {
                variable.levelOrder = static_cast<std::int32_t>(level.integer);
            } else {
                variable.otherLevel = rowNumber(otherLevels.size(), "VARIABLE");
                otherLevels.push_back(std::move(level));
            }
            rows.push_back(variable);
            return true;
        },
        [&] { *this = VariableRun(); });
}

Variables::Variables(std::vector<VariableRun>& runs) {
    std::size_t total = 0;
    // Counted before anything is moved, so that a table over the limit throws with the runs still
    // intact.
    for (const VariableRun& run : runs) total += run.rows.size();
    if (total >= kMostVariableRows) throw UnhandledShape("table VARIABLE has too many rows");
    rows.reserve(total);
    idIndex.expectRows(total);
    for (VariableRun& run : runs) {
        const std::uint32_t firstText = textPools.add(std::move(run.texts));
        const auto levelBase = static_cast<std::uint32_t>(otherLevels.size());
        // Must come before this run's rows are appended, while rows.size() is still its base:
        // after a run of 1000 rows, row 5 of the next becomes 1005.
        idIndex.absorb(run.ids, static_cast<std::uint32_t>(rows.size()));
        for (VariableRow row : run.rows) {
            row.modifier += firstText;
            row.name += firstText;
            // The kNoRow mark must stay as it is, or a plain integer level would be looked up in
            // otherLevels.
            if (row.otherLevel != kNoRow) row.otherLevel += levelBase;
            rows.push_back(row);
        }
        for (SortValue& level : run.otherLevels) otherLevels.push_back(std::move(level));
        run = VariableRun();
    }
    idIndex.seal();
}

SortValue Variables::levelOf(const VariableRow& row) const {
    if (row.otherLevel != kNoRow) return otherLevels[row.otherLevel];
    SortValue value;
    value.kind = SortValue::Number;
    value.integer = row.levelOrder;
    return value;
}

// Texts are compared by content, as the same text met in two runs can carry two numbers. Levels
// are compared as the statement reads them, not as they sort.
bool Variables::sameContents(std::uint32_t a, std::uint32_t b) const {
    const VariableRow& first = rows[a];
    const VariableRow& second = rows[b];
    return first.id == second.id && first.treeLevel == second.treeLevel &&
           textPools.text(first.modifier) == textPools.text(second.modifier) &&
           textPools.text(first.name) == textPools.text(second.name);
}

}  // namespace orvreplay::fastload
