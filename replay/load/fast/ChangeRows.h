#pragma once
// The parts of the fast change loader (ChangeLoad.h) that every way of
// joining shares: the VARIABLE table held in memory, the entity rows of the
// execution, the statement's order, and the writer that appends the rows to
// the cache.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowFeed.h"
#include "replay/timeline/VariableCache.h"

namespace orvreplay::fastload {

struct VariableRow {
    std::uint32_t modifier;    // in the text pool
    std::uint32_t name;        // in the text pool
    int id;                    // ID, as the statement reads it
    int treeLevel;             // TREELEVEL, as the statement reads it
    std::int64_t levelOrder;   // TREELEVEL when it is an integer
    std::uint32_t otherLevel;  // else its index in the kept sort values; kNoRow for an integer
};

// The VARIABLE table, read once.
class Variables {
  public:
    explicit Variables(sqlite3* database);

    const VariableRow& operator[](std::uint32_t row) const { return rows[row]; }
    const RowsByKey& ids() const { return idIndex; }
    const TextPool& texts() const { return textPool; }
    // How two rows' TREELEVELs sort (negative, zero, positive).
    int compareLevels(std::uint32_t a, std::uint32_t b) const;
    // Whether two rows read the same in the statement's columns.
    bool sameContents(std::uint32_t a, std::uint32_t b) const;

  private:
    SortValue levelOf(const VariableRow& row) const;

    TextPool textPool;
    std::vector<VariableRow> rows;
    std::vector<SortValue> otherLevels;
    RowsByKey idIndex;
};

// A VARIABLEMOMENTENTITY row of the execution.
struct Entity {
    std::int64_t moment;  // STACKMOMENTID
    JoinKey variable;     // VARIABLEID
    JoinKey value;        // VALUEID
    int step;             // TIMELINESTARTID, as the statement reads it
    int parent;           // PARENTID, as the statement reads it
};

// Scans VARIABLEMOMENTENTITY for the rows of the execution.
class EntityScan {
  public:
    EntityScan(sqlite3* database, const StackMomentSet& execution);
    // Hands each row of the execution, in scan order, to visit(const
    // Entity&) until it returns false; false then.
    template <typename Visit>
    bool forEach(Visit&& visit) {
        return feed.forEach([&](sqlite3_value* const* row) {
            Entity entity{};
            return !ofExecution(row, entity) || visit(static_cast<const Entity&>(entity));
        });
    }

  private:
    // Whether the row is one of the execution's; entity holds it then.
    bool ofExecution(sqlite3_value* const* row, Entity& entity) const;

    RowFeed feed;
    const StackMomentSet& execution;
};

// One row of the statement: an entity row joined to one VARIABLE row and
// one VARIABLE_VALUE row (its row number where the loader keeps the table).
struct Change {
    std::int64_t moment;
    std::uint32_t variable;
    std::uint32_t value;
    int step;
    int parent;
};

// The rows of the statement that an entity row gives, joined to its
// VARIABLE rows and to the VARIABLE_VALUE rows `values`, ordered by tree
// level (the statement's order among them). Throws UnhandledShape when two
// of one level differ, since the statement leaves their order open;
// `sameValue` says whether two VARIABLE_VALUE rows read the same.
template <typename SameValue>
void joinEntity(const Variables& variables, const Entity& entity,
                const std::vector<std::uint32_t>& values, std::vector<Change>& joined,
                SameValue&& sameValue);

// The statement's order: by STACKMOMENTID, then TREELEVEL, then entity
// rowid (the scan's order). Tells whether each change comes in order.
class ChangeOrder {
  public:
    explicit ChangeOrder(const Variables& variables) : variables(variables) {}
    bool accepts(const Change& change);
    // The same order, for sorting.
    bool before(const Change& a, const Change& b) const;

  private:
    const Variables& variables;
    bool first = true;
    Change previous{};
};

// Appends the statement's rows to the cache, interning their texts once each
// and in row order, so that they get the ids the cache's own append gives.
class ChangeWriter {
  public:
    ChangeWriter(const Variables& variables, VariableCache& changes);
    void write(const Change& change, std::string_view type, std::string_view value);

  private:
    TextId pooled(std::uint32_t text);
    TextId typeId(std::string_view type);

    const Variables& variables;
    VariableCache& changes;
    std::vector<TextId> pooledIds;  // by text of the VARIABLE pool, once interned
    // Value kinds met lately: few distinct ones repeat all along.
    static constexpr std::size_t kRecentTypes = 8;
    std::pair<std::string, TextId> recentTypes[kRecentTypes];
    std::size_t recentCount = 0;
    std::size_t recentNext = 0;
};

template <typename SameValue>
void joinEntity(const Variables& variables, const Entity& entity,
                const std::vector<std::uint32_t>& values, std::vector<Change>& joined,
                SameValue&& sameValue) {
    joined.clear();
    variables.ids().forEach(entity.variable.value, [&](std::uint32_t row) {
        for (const std::uint32_t value : values) {
            joined.push_back(Change{entity.moment, row, value, entity.step, entity.parent});
        }
    });
    if (joined.size() < 2) return;
    std::stable_sort(joined.begin(), joined.end(), [&](const Change& a, const Change& b) {
        return variables.compareLevels(a.variable, b.variable) < 0;
    });
    for (std::size_t i = 1; i < joined.size(); ++i) {
        const Change& a = joined[i - 1];
        const Change& b = joined[i];
        if (variables.compareLevels(a.variable, b.variable) != 0) continue;
        if (!variables.sameContents(a.variable, b.variable) || !sameValue(a.value, b.value)) {
            throw UnhandledShape(
                "a change joins several VARIABLE or VARIABLE_VALUE rows of one tree "
                "level that differ: the statement leaves their order open");
        }
    }
}

}  // namespace orvreplay::fastload
