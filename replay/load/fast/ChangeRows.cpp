#include "replay/load/fast/ChangeRows.h"

#include "replay/load/SqliteStatement.h"

namespace orvreplay::fastload {

namespace {

// Both fed row by row (RowFeed.h).
const char* const kVariableFeed =
    "SELECT NULL FROM VARIABLE NOT INDEXED WHERE qx_feed(ID, MODIFIER, NAME, TREELEVEL)";
const char* const kEntityFeed =
    "SELECT NULL FROM VARIABLEMOMENTENTITY NOT INDEXED WHERE "
    "qx_feed(STACKMOMENTID, VARIABLEID, VALUEID, TIMELINESTARTID, PARENTID)";

}  // namespace

Variables::Variables(sqlite3* database) {
    RowFeed feed(database, kVariableFeed, "VARIABLE");
    feed.forEach([&](sqlite3_value* const* row) {
        const std::uint32_t number = rowNumber(rows.size(), "VARIABLE");
        const JoinKey id = joinKeyOf(row[0]);
        if (id.kind == JoinKey::Integer) idIndex.add(number, id.value);
        if (id.kind == JoinKey::Other) idIndex.noteOtherKey();
        VariableRow variable{};
        variable.modifier = textPool.add(valueText(row[1]));
        variable.name = textPool.add(valueText(row[2]));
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
    idIndex.seal();
}

SortValue Variables::levelOf(const VariableRow& row) const {
    if (row.otherLevel != kNoRow) return otherLevels[row.otherLevel];
    SortValue value;
    value.kind = SortValue::Number;
    value.integer = row.levelOrder;
    return value;
}

int Variables::compareLevels(std::uint32_t a, std::uint32_t b) const {
    const VariableRow& first = rows[a];
    const VariableRow& second = rows[b];
    if (first.otherLevel == kNoRow && second.otherLevel == kNoRow) {
        return first.levelOrder < second.levelOrder
                   ? -1
                   : (first.levelOrder > second.levelOrder ? 1 : 0);
    }
    return compareSortValues(levelOf(first), levelOf(second));
}

bool Variables::sameContents(std::uint32_t a, std::uint32_t b) const {
    const VariableRow& first = rows[a];
    const VariableRow& second = rows[b];
    return first.modifier == second.modifier && first.name == second.name &&
           first.id == second.id && first.treeLevel == second.treeLevel;
}

EntityScan::EntityScan(sqlite3* database, const StackMomentSet& execution)
    : feed(database, kEntityFeed, "VARIABLEMOMENTENTITY"), execution(execution) {}

bool EntityScan::ofExecution(sqlite3_value* const* row, Entity& entity) const {
    const JoinKey moment = joinKeyOf(row[0]);
    if (moment.kind == JoinKey::Other && execution.hasOtherValues()) {
        throw UnhandledShape(
            "VARIABLEMOMENTENTITY.STACKMOMENTID and TIMELINE.CURRENTSTACKMOMENTID both hold "
            "non-integer values");
    }
    if (moment.kind != JoinKey::Integer || !execution.contains(moment.value)) return false;
    entity.moment = moment.value;
    entity.variable = joinKeyOf(row[1]);
    entity.value = joinKeyOf(row[2]);
    entity.step = sqlite3_value_int(row[3]);
    entity.parent = sqlite3_value_int(row[4]);
    return true;
}

bool ChangeOrder::before(const Change& a, const Change& b) const {
    if (a.moment != b.moment) return a.moment < b.moment;
    return variables.compareLevels(a.variable, b.variable) < 0;
}

bool ChangeOrder::accepts(const Change& change) {
    // Equal keys keep the scan's order, which is the statement's last key.
    if (!first && before(change, previous)) return false;
    first = false;
    previous = change;
    return true;
}

ChangeWriter::ChangeWriter(const Variables& variables, VariableCache& changes)
    : variables(variables), changes(changes), pooledIds(variables.texts().size(), kNoRow) {}

TextId ChangeWriter::pooled(std::uint32_t text) {
    if (pooledIds[text] == kNoRow)
        pooledIds[text] = changes.internText(variables.texts().text(text));
    return pooledIds[text];
}

TextId ChangeWriter::typeId(std::string_view type) {
    for (std::size_t i = 0; i < recentCount; ++i) {
        if (recentTypes[i].first == type) return recentTypes[i].second;
    }
    const TextId id = changes.internText(type);
    recentTypes[recentNext] = {std::string(type), id};
    recentNext = (recentNext + 1) % kRecentTypes;
    recentCount = std::min(recentCount + 1, kRecentTypes);
    return id;
}

void ChangeWriter::write(const Change& change, std::string_view type, std::string_view value) {
    const VariableRow& variable = variables[change.variable];
    // In the order the cache's append interns them.
    const TextId modifier = pooled(variable.modifier);
    const TextId name = pooled(variable.name);
    const TextId kind = typeId(type);
    if (!changes.appendInterned(change.step, modifier, name, kind, value, variable.id,
                                change.parent, variable.treeLevel)) {
        throw UnhandledShape("the variable changes exceed what the cache holds");
    }
}

}  // namespace orvreplay::fastload
