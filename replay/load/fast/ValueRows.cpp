#include "replay/load/fast/ValueRows.h"

#include "replay/load/fast/RowFeed.h"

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

void ValueRun::read(sqlite3* database, const RowRange& range) {
    RowFeed feed(database, kValueFeed, "VARIABLE_VALUE");
    feed.bindRange(range);
    feed.forEach([&](sqlite3_value* const* row) {
        rowNumber(rows.size(), "VARIABLE_VALUE");
        ids.push_back(joinKeyOf(row[0]));
        ValueRow value{};
        value.type = types.add(valueText(row[1]));
        if (!texts.append(valueText(row[2]), value.text)) tooManyTexts();
        rows.push_back(value);
        return true;
    });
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
        for (std::size_t i = 0; i < run.rows.size(); ++i) {
            const auto number = static_cast<std::uint32_t>(rows.size());
            const JoinKey id = run.ids[i];
            if (id.kind == JoinKey::Integer) idIndex.add(number, id.value);
            if (id.kind == JoinKey::Other) idIndex.noteOtherKey();
            rows.push_back(ValueRow{pooled[run.rows[i].type], run.rows[i].text + added});
        }
        run = ValueRun();
    }
    idIndex.seal();
    // Value-initialized: none named yet.
    named = std::make_unique<std::atomic<bool>[]>(rows.size());
}

void Values::dropUnnamedTexts() {
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) unnamed += arena.span(rows[i].text).length;
    }
    if (unnamed <= kMostUnnamedBytes || unnamed <= arena.used() / kMostUnnamedShare) return;
    ValueArena kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) continue;
        // A smaller arena than the one it is copied from: never full.
        if (!kept.append(arena.text(rows[i].text), rows[i].text)) tooManyTexts();
    }
    arena = std::move(kept);
}

}  // namespace orvreplay::fastload
