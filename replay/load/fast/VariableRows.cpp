#include "replay/load/fast/VariableRows.h"

#include <limits>

#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

namespace {

// Fed row by row (RowFeed.h).
const char* const kVariableFeed =
    "SELECT NULL FROM VARIABLE NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND "
    "qx_feed(rowid, ID, MODIFIER, NAME, TREELEVEL)";

// The claims of the change rows number variable rows below 2^31 (RecordClaims.h).
constexpr std::size_t kMostVariableRows = std::size_t{1} << 31;

}  // namespace

void VariableRun::read(sqlite3* database, const RowRange& range) {
    RowFeed feed(database, kVariableFeed, "VARIABLE");
    feed.bindRange(range);
    feed.forEach([&](sqlite3_value* const* row) {
        rowNumber(rows.size(), "VARIABLE");
        ids.push_back(joinKeyOf(row[0]));
        VariableRow variable{};
        variable.modifier = texts.add(valueText(row[1]));
        variable.name = texts.add(valueText(row[2]));
        variable.id = sqlite3_value_int(row[0]);
        SortValue level = sortValueOf(row[3]);
        variable.treeLevel = sqlite3_value_int(row[3]);
        variable.otherLevel = kNoRow;
        if (level.isInteger()) {
            variable.levelOrder = level.integer;
        } else {
            variable.otherLevel = rowNumber(otherLevels.size(), "VARIABLE");
            otherLevels.push_back(std::move(level));
        }
        rows.push_back(variable);
        return true;
    });
}

Variables::Variables(std::vector<VariableRun>& runs) {
    std::size_t total = 0;
    for (const VariableRun& run : runs) total += run.rows.size();
    if (total >= kMostVariableRows) throw UnhandledShape("table VARIABLE has too many rows");
    rows.reserve(total);
    for (VariableRun& run : runs) {
        std::vector<std::uint32_t> pooled(run.texts.size());
        for (std::uint32_t text = 0; text < run.texts.size(); ++text)
            pooled[text] = textPool.add(run.texts.text(text));
        const auto levelBase = static_cast<std::uint32_t>(otherLevels.size());
        for (std::size_t i = 0; i < run.rows.size(); ++i) {
            VariableRow row = run.rows[i];
            row.modifier = pooled[row.modifier];
            row.name = pooled[row.name];
            if (row.otherLevel != kNoRow) row.otherLevel += levelBase;
            const auto number = static_cast<std::uint32_t>(rows.size());
            const JoinKey id = run.ids[i];
            if (id.kind == JoinKey::Integer) idIndex.add(number, id.value);
            if (id.kind == JoinKey::Other) idIndex.noteOtherKey();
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

bool Variables::sameContents(std::uint32_t a, std::uint32_t b) const {
    const VariableRow& first = rows[a];
    const VariableRow& second = rows[b];
    return first.modifier == second.modifier && first.name == second.name &&
           first.id == second.id && first.treeLevel == second.treeLevel;
}

}  // namespace orvreplay::fastload
