/*
 * Reads VARIABLE_VALUE into separate runs, joins them into one table and later sheds the texts
 * that went unused. Each run numbers its rows, kinds and texts from its own start, so threads need
 * share nothing while reading; the Values constructor shifts those numbers to the table's. Change
 * rows then mark the rows they name, and only after the last mark may dropUnnamedTexts run, since
 * it judges by the marks and moves the texts that stay.
 */
#include "replay/load/fast/ValueRows.h"

#include <algorithm>
#include <cstring>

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
    // The order matters: ValueRun::read asks for these columns by position, 0 for the rowid up to
    // 3 for the text.
    return tableReading(database, "VARIABLE_VALUE",
                        {{"rowid", Accepts::Integer},
                         {"ID", Accepts::Integer},
                         {"TYPE", Accepts::Text},
                         {"VALUEASSTRING", Accepts::LongText}});
}

void ValueRun::read(const ThreadReader& reader, const TableReading& values, const RowRange& range,
                    SlowerRoads& slower) {
    rows.reserve(roomFor(range));
    ids.expectRows(roomFor(range));
    scanRun(
        reader, values, range, slower,
        [&](const auto& row) {
            const std::uint32_t number = rowNumber(rows.size(), "VARIABLE_VALUE");
            const JoinKey id = row.key(1);
            // Whatever its id, the row is kept, so that its number stays its place in rows; only
            // integer ids are indexed by value.
            if (id.kind == JoinKey::Integer) ids.add(number, id.value);
            if (id.kind == JoinKey::Other) ids.noteOtherKey();
            ValueRow value{};
            value.type = types.add(row.text(2));
            // The length is asked for first because a long text's bytes may not have been read;
            // below, textRead guards the one use of them.
            const std::size_t length = row.textLength(3);
            if (length < kLeastDeferredBytes) {
                if (!texts.append(row.text(3), value.text)) tooManyTexts();
            } else {
                // A text whose bytes the pages left unread is hashed when first compared.
                const std::uint64_t hash = row.textRead(3)
                                               ? textutil::textHash(row.text(3).data(), length)
                                               : textutil::kUnknownHash;
                // Tested before the append, so a length over the limit is never cast to 32 bits
                // and stored.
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
    // The kinds first: how wide a row's kind is depends on their number.
    std::vector<std::vector<std::uint32_t>> pooled(runs.size());
    // Maps each run's kind numbers to the shared pool's: if run 0 has kinds A, B and run 1 has B,
    // C, then run 1's 0 and 1 become 1 and 2.
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (std::uint32_t type = 0; type < runs[r].types.size(); ++type)
            pooled[r].push_back(typePool.add(runs[r].types.text(type)));
    }
    // 256 kinds are numbered 0 to 255, which a byte holds; one more needs the wide array.
    const bool narrow = typePool.size() <= 256;
    texts.reserve(total);
    idIndex.expectRows(total);
    if (narrow) {
        narrowTypes.reserve(total);
    } else {
        wideTypes.reserve(total);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        ValueRun& run = runs[r];
        std::uint32_t added = 0;
        // added receives how far the run's texts shift in the joined arena: with 1000, a reference
        // of 40 becomes 1040.
        if (!arena.absorb(run.texts, added)) tooManyTexts();
        // Must come before the run's rows are appended: texts.size() is then the table number of
        // its row 0, so runs of 100 and 50 rows start at 0 and 100.
        idIndex.absorb(run.ids, static_cast<std::uint32_t>(texts.size()));
        deferred += run.deferred;
        for (const ValueRow& row : run.rows) {
            texts.push_back(row.text + added);
            const std::uint32_t type = pooled[r][row.type];
            if (narrow) {
                narrowTypes.push_back(static_cast<std::uint8_t>(type));
            } else {
                wideTypes.push_back(type);
            }
        }
        run = ValueRun();
    }
    idIndex.seal();
    // Sized once, before change rows are read, because markNamed writes by index and never grows
    // it.
    named.growTo(texts.size());
    if (!named.empty()) std::memset(named.data(), 0, named.size());  // none named yet
}

bool Values::same(std::uint32_t a, std::uint32_t b) const {
    if ((*this)[a].type != (*this)[b].type) return false;
    const ValueSpan first = arena.span(texts[a]);
    const ValueSpan second = arena.span(texts[b]);
    if (first.length != second.length) return false;
    // One test covers both: ValueRun::read defers by length alone, and the lengths are equal here.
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
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Relaxed access puts nothing in order between threads, so the marking threads must have
        // finished, and been waited for, before this runs.
        if (__atomic_load_n(&named[i], __ATOMIC_RELAXED) == 0)
            unnamed += arena.entryBytes(texts[i]);
    }
    // Copying must be worth its cost: of 80 MiB used, 5 MiB unnamed stay and 12 MiB are dropped.
    // The empty result then leaves references as they are.
    if (unnamed <= kMostUnnamedBytes || unnamed <= arena.used() / kMostUnnamedShare) return where;
    ValueArena kept;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (__atomic_load_n(&named[i], __ATOMIC_RELAXED) == 0) continue;
        ValueRef ref = 0;
        // A smaller arena than the one it is copied from: never full.
        if (!kept.copyEntry(arena, texts[i], ref)) tooManyTexts();
        where.moved.emplace_back(texts[i], ref);
    }
    // Replaces the contents of the caller's arena. This table's texts still hold the old places,
    // so references taken from its rows need the returned map.
    arena = std::move(kept);
    // Sorted by old place, as the binary search in Moved requires.
    std::sort(where.moved.begin(), where.moved.end());
    return where;
}

ValueRef Values::Moved::operator()(ValueRef ref) const {
    if (moved.empty()) return ref;
    const auto found =
        std::lower_bound(moved.begin(), moved.end(), std::make_pair(ref, ValueRef{0}));
    // A reference with no entry is given back unchanged.
    return found != moved.end() && found->first == ref ? found->second : ref;
}

}  // namespace orvreplay::fastload
