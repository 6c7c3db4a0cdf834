#include "replay/load/fast/ValueRows.h"

#include <algorithm>

#include "common/DeferredText.h"
#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

namespace {

// Texts no change row names are dropped once they take more than this share
// of the arena and this many bytes.
constexpr std::size_t kMostUnnamedShare = 8;  // one eighth
constexpr std::size_t kMostUnnamedBytes = std::size_t{1} << 20;

[[noreturn]] void tooManyTexts() {
    throw UnhandledShape("the texts of VARIABLE_VALUE exceed what the timeline holds");
}

}  // namespace

TableReading valueReading(sqlite3* database) {
    return tableReading(database, "VARIABLE_VALUE",
                        {{"rowid", Accepts::Integer},
                         {"ID", Accepts::Integer},
                         {"TYPE", Accepts::Text},
                         {"VALUEASSTRING", Accepts::LongText}});
}

void ValueRun::read(const ThreadReader& reader, const TableReading& values, const RowRange& range,
                    SlowerRoads& slower) {
    scanRun(
        reader, values, range, slower,
        [&](const auto& row) {
            const std::uint32_t number = rowNumber(rows.size(), "VARIABLE_VALUE");
            const JoinKey id = row.key(1);
            if (id.kind == JoinKey::Integer) ids.add(number, id.value);
            if (id.kind == JoinKey::Other) ids.noteOtherKey();
            ValueRow value{};
            value.type = types.add(row.text(2));
            const std::size_t length = row.textLength(3);
            if (length < kLeastDeferredBytes) {
                if (!texts.append(row.text(3), value.text)) tooManyTexts();
            } else {
                // A text whose bytes the pages left unread is hashed when first compared.
                const std::uint64_t hash = row.textRead(3)
                                               ? textutil::textHash(row.text(3).data(), length)
                                               : textutil::kUnknownHash;
                if (length > ValueArena::kLongestText ||
                    !texts.appendDeferred(static_cast<std::uint64_t>(row.integer64(0)),
                                          static_cast<std::uint32_t>(length), hash, value.text))
                    tooManyTexts();
                ++deferred;
            }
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
        deferred += run.deferred;
        for (const ValueRow& row : run.rows)
            rows.push_back(ValueRow{pooled[row.type], row.text + added});
        run = ValueRun();
    }
    idIndex.seal();
    // Value-initialized: none named yet.
    named = std::make_unique<std::atomic<bool>[]>(rows.size());
}

bool Values::same(std::uint32_t a, std::uint32_t b) const {
    if (rows[a].type != rows[b].type) return false;
    const ValueSpan first = arena.span(rows[a].text);
    const ValueSpan second = arena.span(rows[b].text);
    if (first.length != second.length) return false;
    if (!first.deferred()) return arena.text(first) == arena.text(second);
    std::uint64_t place = 0;
    std::uint64_t firstHash = 0;
    std::uint64_t secondHash = 0;
    arena.deferredAt(first, place, firstHash);
    arena.deferredAt(second, place, secondHash);
    // Two long texts left unread count as different: the statements' order
    // among such rows is then left to the statements.
    return firstHash == secondHash && firstHash != textutil::kUnknownHash;
}

Values::Moved Values::dropUnnamedTexts() {
    Moved where;
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) unnamed += arena.entryBytes(rows[i].text);
    }
    if (unnamed <= kMostUnnamedBytes || unnamed <= arena.used() / kMostUnnamedShare) return where;
    ValueArena kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!named[i].load(std::memory_order_relaxed)) continue;
        ValueRef ref = 0;
        // A smaller arena than the one it is copied from: never full.
        if (!kept.copyEntry(arena, rows[i].text, ref)) tooManyTexts();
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
