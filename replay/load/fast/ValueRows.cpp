#include "replay/load/fast/ValueRows.h"

#include <algorithm>

#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

namespace {

// Fed row by row (RowFeed.h).
const char* const kValueFeed =
    "SELECT NULL FROM VARIABLE_VALUE NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND "
    "qx_feed(rowid, ID, TYPE, VALUEASSTRING)";

// Texts no change row names are dropped once they take more than this share
// of the arena and this many bytes.
constexpr std::size_t kMostUnnamedShare = 8;  // one eighth
constexpr std::size_t kMostUnnamedBytes = std::size_t{1} << 20;

[[noreturn]] void tooManyTexts() {
    throw UnhandledShape("the texts of VARIABLE_VALUE exceed what the timeline holds");
}

}  // namespace

TableReading valueReading(sqlite3* database) {
    return TableReading{
        "VARIABLE_VALUE", kValueFeed,
        layoutOf(
            database, "VARIABLE_VALUE",
            {{"ID", Accepts::Integer}, {"TYPE", Accepts::Text}, {"VALUEASSTRING", Accepts::Text}})};
}

void ValueRun::read(const ThreadReader& reader, const TableReading& values, const RowRange& range,
                    SlowerRoads& slower) {
    scanRun(
        reader, values, range, slower,
        [&](const auto& row) {
            const std::uint32_t number = rowNumber(rows.size(), "VARIABLE_VALUE");
            const JoinKey id = row.key(0);
            if (id.kind == JoinKey::Integer) ids.add(number, id.value);
            if (id.kind == JoinKey::Other) ids.noteOtherKey();
            ValueRow value{};
            value.type = types.add(row.text(1));
            if (!texts.append(row.text(2), value.text)) tooManyTexts();
            rows.push_back(value);
            return true;
        },
        [&] { *this = ValueRun(); });
}

Values::Values(std::vector<ValueRun>& runs, ValueArena& arena) : arena(arena) {
    std::size_t total = 0;
    for (const ValueRun& run : runs) total += run.rows.size();
    rowNumber(total, "VARIABLE_VALUE");
    rows.reserve(total);
    for (ValueRun& run : runs) {
        std::vector<std::uint32_t> pooled(run.types.size());
        for (std::uint32_t type = 0; type < run.types.size(); ++type)
            pooled[type] = typePool.add(run.types.text(type));
        std::uint32_t added = 0;
        if (!arena.absorb(run.texts, added)) tooManyTexts();
        idIndex.absorb(run.ids, static_cast<std::uint32_t>(rows.size()));
        for (const ValueRow& row : run.rows)
            rows.push_back(ValueRow{pooled[row.type], row.text + added});
        run = ValueRun();
    }
    idIndex.seal();
    // Value-initialized: none named yet.
    named = std::make_unique<std::atomic<bool>[]>(rows.size());
}

Values::Moved Values::dropUnnamedTexts() {
    Moved where;
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) unnamed += arena.span(rows[i].text).length;
    }
    if (unnamed <= kMostUnnamedBytes || unnamed <= arena.used() / kMostUnnamedShare) return where;
    ValueArena kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) continue;
        ValueRef ref = 0;
        // A smaller arena than the one it is copied from: never full.
        if (!kept.append(arena.text(rows[i].text), ref)) tooManyTexts();
        where.moved.emplace_back(rows[i].text, ref);
    }
    arena = std::move(kept);
    std::sort(where.moved.begin(), where.moved.end());
    return where;
}

ValueRef Values::Moved::operator()(ValueRef ref) const {
    if (moved.empty()) return ref;
    const auto found =
        std::lower_bound(moved.begin(), moved.end(), std::make_pair(ref, ValueRef{0}));
    return found != moved.end() && found->first == ref ? found->second : ref;
}

}  // namespace orvreplay::fastload
