#include "replay/load/fast/ChangeLoad.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/ValueStream.h"

namespace orvreplay::fastload {

namespace {

const char* const kValueScan = "SELECT ID, TYPE, VALUEASSTRING FROM VARIABLE_VALUE NOT INDEXED";

// Whether an entity's VARIABLEID can join a VARIABLE row.
bool joinsVariable(const Variables& variables, const Entity& entity) {
    if (entity.variable.kind == JoinKey::Other && variables.ids().hasOtherKeys()) {
        throw UnhandledShape(
            "VARIABLEMOMENTENTITY.VARIABLEID and VARIABLE.ID both hold non-integer values");
    }
    return entity.variable.kind == JoinKey::Integer;
}

// --- the common shape: VARIABLE_VALUE read alongside, never kept

// VARIABLE_VALUE read side by side with the entity rows (by a thread of
// its own, ValueStream.h), when its ids increase along the table and
// the entity rows, in the statement's order, name them in increasing order
// too: every value is met when its row is written, and its texts go
// straight into the cache.
class MergedValues {
  public:
    explicit MergedValues(ValueStream& stream) : stream(stream) {}

    enum class Found { Yes, No, NotMergeable };
    // Moves to the row whose ID is `id`.
    Found seek(std::int64_t id);
    std::string_view type() const { return row.type; }
    std::string_view text() const { return row.text; }
    // Reads the rest of the table: true when its ids kept increasing, so
    // that every id sought and not met is indeed missing.
    bool drain();

  private:
    // The next row; false when the ids stop increasing.
    bool advance();

    ValueStream& stream;
    StreamedValue row{};
    bool ended = false;
    bool positioned = false;  // on a row whose id is `current`
    std::int64_t current = 0;
    bool anyId = false;
    std::int64_t lastId = 0;
    bool sought = false;
    std::int64_t lastSought = 0;
};

MergedValues::Found MergedValues::seek(std::int64_t id) {
    if (sought && id < lastSought) return Found::NotMergeable;
    sought = true;
    lastSought = id;
    while (!ended && !(positioned && current >= id)) {
        if (!advance()) return Found::NotMergeable;
    }
    return positioned && current == id ? Found::Yes : Found::No;
}

bool MergedValues::drain() {
    while (!ended) {
        if (!advance()) return false;
    }
    return true;
}

bool MergedValues::advance() {
    positioned = false;
    if (!stream.next(row)) {
        ended = true;
        return true;
    }
    const JoinKey id = row.id;
    if (id.kind == JoinKey::Null) return true;  // joins nothing
    if (id.kind == JoinKey::Other || (anyId && id.value <= lastId)) return false;
    anyId = true;
    lastId = id.value;
    positioned = true;
    current = id.value;
    return true;
}

// False (the cache holding a part) when the shape does not allow it.
bool mergeChanges(sqlite3* database, ValueStream& stream, const Variables& variables,
                  const StackMomentSet& execution, VariableCache& changes) {
    MergedValues values(stream);
    EntityScan entities(database, execution);
    ChangeWriter writer(variables, changes);
    ChangeOrder order(variables);
    const std::vector<std::uint32_t> theValue{0};  // the row MergedValues stands on
    std::vector<Change> joined;
    bool mergeable = true;
    entities.forEach([&](const Entity& entity) {
        if (!joinsVariable(variables, entity)) return true;
        joinEntity(variables, entity, theValue, joined,
                   [](std::uint32_t, std::uint32_t) { return true; });
        if (joined.empty() || entity.value.kind == JoinKey::Null) return true;
        if (entity.value.kind == JoinKey::Other) return mergeable = false;
        const MergedValues::Found found = values.seek(entity.value.value);
        if (found == MergedValues::Found::NotMergeable) return mergeable = false;
        if (found == MergedValues::Found::No) return true;
        for (const Change& change : joined) {
            if (!order.accepts(change)) return mergeable = false;
            writer.write(change, values.type(), values.text());
        }
        return true;
    });
    if (!mergeable) return false;
    return values.drain();
}

// --- any other shape: VARIABLE_VALUE kept in memory

struct ValueRow {
    std::uint32_t type;  // in the text pool
    std::uint32_t offset;
    std::uint32_t length;
};

class KeptValues {
  public:
    explicit KeptValues(sqlite3* database);
    const RowsByKey& ids() const { return idIndex; }
    std::string_view type(std::uint32_t row) const { return types.text(rows[row].type); }
    std::string_view text(std::uint32_t row) const {
        return std::string_view(texts).substr(rows[row].offset, rows[row].length);
    }
    bool same(std::uint32_t a, std::uint32_t b) const {
        return rows[a].type == rows[b].type && text(a) == text(b);
    }

  private:
    TextPool types;
    std::deque<ValueRow> rows;  // grows without copying
    std::string texts;
    RowsByKey idIndex;
};

KeptValues::KeptValues(sqlite3* database) {
    TableScan scan(database, kValueScan, "VARIABLE_VALUE");
    while (scan.next()) {
        sqlite3_stmt* row = scan.get();
        const std::uint32_t number = rowNumber(rows.size(), "VARIABLE_VALUE");
        const JoinKey id = joinKeyOf(row, 0);
        if (id.kind == JoinKey::Integer) idIndex.add(number, id.value);
        if (id.kind == JoinKey::Other) idIndex.noteOtherKey();
        const std::uint32_t type = types.add(columnText(row, 1));
        const std::string_view text = columnText(row, 2);
        if (text.size() > kNoRow - texts.size())
            throw UnhandledShape("the texts of VARIABLE_VALUE exceed 4 GiB");
        rows.push_back(ValueRow{type, static_cast<std::uint32_t>(texts.size()),
                                static_cast<std::uint32_t>(text.size())});
        texts.append(text);
    }
    idIndex.seal();
}

// Gives each row of the statement, in scan order, to `take` until it returns false.
template <typename Take>
void joinKept(sqlite3* database, const Variables& variables, const KeptValues& values,
              const StackMomentSet& execution, Take&& take) {
    EntityScan entities(database, execution);
    std::vector<std::uint32_t> valueRows;
    std::vector<Change> joined;
    entities.forEach([&](const Entity& entity) {
        if (!joinsVariable(variables, entity)) return true;
        if (entity.value.kind == JoinKey::Other && values.ids().hasOtherKeys()) {
            throw UnhandledShape(
                "VARIABLEMOMENTENTITY.VALUEID and VARIABLE_VALUE.ID both hold non-integer values");
        }
        if (entity.value.kind != JoinKey::Integer) return true;
        valueRows.clear();
        values.ids().forEach(entity.value.value,
                             [&](std::uint32_t row) { valueRows.push_back(row); });
        joinEntity(variables, entity, valueRows, joined,
                   [&](std::uint32_t a, std::uint32_t b) { return values.same(a, b); });
        for (const Change& change : joined) {
            if (!take(change)) return false;
        }
        return true;
    });
}

// Rows in the statement's order are written as they come; false (the cache
// holding a part) on the first that is not.
bool streamKept(sqlite3* database, const Variables& variables, const KeptValues& values,
                const StackMomentSet& execution, VariableCache& changes) {
    ChangeWriter writer(variables, changes);
    ChangeOrder order(variables);
    bool ordered = true;
    joinKept(database, variables, values, execution, [&](const Change& change) {
        ordered = order.accepts(change);
        if (ordered) writer.write(change, values.type(change.value), values.text(change.value));
        return ordered;
    });
    return ordered;
}

// Any order: every row is kept, then sorted stably, which leaves rows of
// equal keys in entity rowid order.
void sortKept(sqlite3* database, const Variables& variables, const KeptValues& values,
              const StackMomentSet& execution, VariableCache& changes) {
    std::vector<Change> rows;
    joinKept(database, variables, values, execution, [&](const Change& change) {
        rows.push_back(change);
        return true;
    });
    const ChangeOrder order(variables);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Change& a, const Change& b) { return order.before(a, b); });
    ChangeWriter writer(variables, changes);
    for (const Change& change : rows)
        writer.write(change, values.type(change.value), values.text(change.value));
}

// The room every attempt reserves: about one step per stack moment, a row
// per entity row (the span of VARIABLEMOMENTENTITY's rowids), and values
// that lie somewhere in the file; each up to a limit beyond which the cache
// grows as it must, so that the reservation stays a modest share of the
// address space.
struct Room {
    std::size_t steps = 0;
    std::size_t entityRows = 0;
    std::size_t valueBytes = 0;
};

Room roomFor(const RecordingSurvey& survey, const StackMomentSet& execution) {
    constexpr std::uint64_t kMostReservedRows = std::uint64_t{1} << 24;
    constexpr std::int64_t kLargestReservation = std::int64_t{256} << 20;
    Room room;
    room.steps = execution.size();
    const TimelineRows& entities = survey.entities;
    if (entities.first <= entities.last) {
        const std::uint64_t span =
            static_cast<std::uint64_t>(entities.last) - static_cast<std::uint64_t>(entities.first);
        room.entityRows = static_cast<std::size_t>(std::min(span, kMostReservedRows - 1) + 1);
    }
    room.valueBytes = static_cast<std::size_t>(
        std::clamp<std::int64_t>(survey.fileBytes, 0, kLargestReservation));
    return room;
}

// Empties the cache for another attempt, with room as before.
void restart(const Room& room, VariableCache& changes) {
    changes.clear();
    changes.reserve(room.steps, room.entityRows);
}

}  // namespace

void loadChanges(sqlite3* database, const std::string& path, const RecordingSurvey& survey,
                 const std::function<const StackMomentSet&()>& execution, VariableCache& changes,
                 ValueReading valueReading) {
    bool merged = false;
    std::unique_ptr<const Variables> variables;
    const StackMomentSet* moments = nullptr;
    Room room;
    {
        // On a thread of its own, reads VARIABLE_VALUE from now on, while
        // this thread reads VARIABLE and waits for the execution's stack
        // moments.
        std::optional<ValueStream> stream;
        if (valueReading == ValueReading::OwnThread) {
            stream.emplace(path);
        } else {
            stream.emplace(database);
        }
        variables = std::make_unique<const Variables>(database);
        moments = &execution();
        room = roomFor(survey, *moments);
        restart(room, changes);
        merged = mergeChanges(database, *stream, *variables, *moments, changes);
    }
    if (!merged) {
        restart(room, changes);
        const KeptValues values(database);
        if (!streamKept(database, *variables, values, *moments, changes)) {
            restart(room, changes);
            sortKept(database, *variables, values, *moments, changes);
        }
    }
    changes.finishLoad();
}

}  // namespace orvreplay::fastload
