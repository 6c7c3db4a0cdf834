#include "replay/load/fast/ChangeRows.h"

#include <algorithm>

#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

namespace {

// A VARIABLEMOMENTENTITY row of the execution.
struct Entity {
    std::int64_t moment;  // STACKMOMENTID
    JoinKey variable;     // VARIABLEID
    JoinKey value;        // VALUEID
    int step;             // TIMELINESTARTID, as the statement reads it
    int parent;           // PARENTID, as the statement reads it
};

// Whether the row is one of the execution's; entity holds it then.
template <typename Row>
bool ofExecution(const Row& row, const StackMomentSet& execution, Entity& entity) {
    const JoinKey moment = row.key(0);
    if (moment.kind == JoinKey::Other && execution.hasOtherValues()) {
        throw UnhandledShape(
            "VARIABLEMOMENTENTITY.STACKMOMENTID and TIMELINE.CURRENTSTACKMOMENTID both hold "
            "non-integer values");
    }
    if (moment.kind != JoinKey::Integer || !execution.contains(moment.value)) return false;
    entity.moment = moment.value;
    entity.variable = row.key(1);
    entity.value = row.key(2);
    entity.step = row.integer(3);
    entity.parent = row.integer(4);
    return true;
}

// The rows an entity row joins: each VARIABLE row of its VARIABLEID with
// each VARIABLE_VALUE row of its VALUEID.
struct Joined {
    std::uint32_t variable;
    std::uint32_t value;
};

// Joins an entity row; several rows come ordered by tree level (the
// statement's order among them). Throws UnhandledShape when two of one level
// differ, since the statement leaves their order open.
// Where the run's last look-ups of each table ended.
struct JoinHints {
    RowsByKey::Hint variables;
    RowsByKey::Hint values;
};

void joinEntity(const ChangeJoins& joins, const Entity& entity, std::vector<Joined>& joined,
                JoinHints& hints) {
    joined.clear();
    const Variables& variables = joins.variables;
    if (entity.variable.kind == JoinKey::Other && variables.ids().hasOtherKeys()) {
        throw UnhandledShape(
            "VARIABLEMOMENTENTITY.VARIABLEID and VARIABLE.ID both hold non-integer values");
    }
    if (entity.value.kind == JoinKey::Other && joins.values.ids().hasOtherKeys()) {
        throw UnhandledShape(
            "VARIABLEMOMENTENTITY.VALUEID and VARIABLE_VALUE.ID both hold non-integer values");
    }
    if (entity.variable.kind != JoinKey::Integer || entity.value.kind != JoinKey::Integer) return;
    variables.ids().forEach(
        entity.variable.value,
        [&](std::uint32_t variable) {
            joins.values.ids().forEach(
                entity.value.value,
                [&](std::uint32_t value) {
                    joined.push_back(Joined{variable, value});
                },
                hints.values);
        },
        hints.variables);
    if (joined.size() < 2) return;
    std::stable_sort(joined.begin(), joined.end(), [&](const Joined& a, const Joined& b) {
        return variables.compareLevels(a.variable, b.variable) < 0;
    });
    for (std::size_t i = 1; i < joined.size(); ++i) {
        const Joined& a = joined[i - 1];
        const Joined& b = joined[i];
        if (variables.compareLevels(a.variable, b.variable) != 0) continue;
        if (!variables.sameContents(a.variable, b.variable) ||
            !joins.values.same(a.value, b.value)) {
            throw UnhandledShape(
                "a change joins several VARIABLE or VARIABLE_VALUE rows of one tree "
                "level that differ: the statement leaves their order open");
        }
    }
}

}  // namespace

TableReading entityReading(sqlite3* database) {
    return tableReading(database, "VARIABLEMOMENTENTITY",
                        {{"STACKMOMENTID", Accepts::Integer},
                         {"VARIABLEID", Accepts::Integer},
                         {"VALUEID", Accepts::Integer},
                         {"TIMELINESTARTID", Accepts::Integer},
                         {"PARENTID", Accepts::Integer}});
}

void ChangeRun::read(const ThreadReader& reader, const TableReading& entities,
                     const RowRange& range, ChangeJoins& joins, SlowerRoads& slower) {
    const std::size_t room = roomFor(range);
    rows.reserve(room);
    ranks.reserve(room);
    steps.reserve(room);
    RecordClaims::Cache claimed;
    std::vector<Joined> joined;
    JoinHints hints;
    const auto take = [&](const Entity& entity) {
        joinEntity(joins, entity, joined, hints);
        if (joined.empty()) return;
        const std::uint32_t rank = joins.execution.rank(entity.moment);
        if (!ranks.empty() && rank < ranks.back()) ranksRise = false;
        for (const Joined& join : joined) {
            const ValueRow value = joins.values[join.value];
            rowNumber(rows.size(), "VARIABLEMOMENTENTITY");
            rows.push_back(ClaimedRow{
                joins.claims.claim(join.variable, value.type, entity.parent, claimed), value.text});
            ranks.push_back(rank);
            steps.push_back(entity.step);
            joins.values.markNamed(join.value);
        }
    };
    // Each entity row waits a few rows while what it joins is fetched, in
    // stages kStageRows apart (where the look-up finds its rows, the rows,
    // then what they hold): rows whose variables and values lie anywhere in
    // their tables (stored in another order) then overlap their cache misses.
    constexpr std::size_t kStageRows = 4;
    constexpr int kStages = 3;
    constexpr std::size_t kWaiting = kStageRows * kStages;
    const auto prefetch = [&](const Entity& entity, int stage) {
        if (entity.value.kind == JoinKey::Integer) joins.values.prefetch(entity.value.value, stage);
        if (entity.variable.kind != JoinKey::Integer) return;
        if (stage < 2) return joins.variables.ids().prefetch(entity.variable.value, stage);
        std::uint32_t variable = 0;
        if (joins.variables.ids().firstRowOf(entity.variable.value, variable))
            joins.claims.prefetch(variable);
    };
    Entity waiting[kWaiting] = {};
    std::size_t queued = 0;
    scanRun(
        reader, entities, range, slower,
        [&](const auto& row) {
            Entity entity{};
            if (!ofExecution(row, joins.execution, entity)) return true;
            prefetch(entity, 0);
            for (int stage = 1; stage < kStages; ++stage) {
                const std::size_t back = kStageRows * static_cast<std::size_t>(stage);
                if (queued >= back) prefetch(waiting[(queued - back) % kWaiting], stage);
            }
            Entity& slot = waiting[queued % kWaiting];
            if (queued >= kWaiting) take(slot);
            slot = entity;
            ++queued;
            return true;
        },
        [&] {
            clear();
            queued = 0;
        });
    for (std::size_t left = queued >= kWaiting ? queued - kWaiting : 0; left < queued; ++left)
        take(waiting[left % kWaiting]);
}

}  // namespace orvreplay::fastload
