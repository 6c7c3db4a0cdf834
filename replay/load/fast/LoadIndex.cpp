/*
 * Builds compact look-ups in two phases: ids are added while a table is scanned, then sealed and
 * queried. RowsByKey stores nothing while the ids number the rows one by one; otherwise it gathers
 * them in a KeyColumn, which seal() turns into an offset array indexed by id or into sorted keys
 * with a bucket directory. StackMomentSet gathers ids as bits of a window plus a list of strays,
 * which seal() sorts and folds into the window where it can before counting ranks. Parts filled
 * separately are merged by absorb() before sealing. The text pools number texts and throw once the
 * numbers run out.
 */
#include "replay/load/fast/LoadIndex.h"

#include <algorithm>

#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

namespace {

// Ids spread over at most this many slots per row (plus a constant) get an
// array indexed by id; sparser ones are searched.
constexpr std::uint64_t kDenseSlotsPerRow = 4;
// The constant lets small tables use the array even when their ids are scattered: 10 rows may span
// up to 4 * 10 + 1024 - 1 = 1063.
constexpr std::uint64_t kDenseSlack = 1024;
// Sparse ids: about this many keys per bucket of the directory, which holds
// at most 2^kMostBucketBits buckets.
constexpr std::size_t kKeysPerBucket = 4;
// Reached at 2^22 * 4 = 16777216 keys; beyond that the buckets hold more keys each instead of
// growing in number.
constexpr unsigned kMostBucketBits = 22;
// The same for the stack-moment set, whose slots are bits.
constexpr std::uint64_t kDenseBitsPerId = 64;
// 65536 bits are 8 KiB, the room a window may take however few ids it has.
constexpr std::uint64_t kDenseBitSlack = 65536;

// Subtracts as unsigned, since the signed difference of two far ids would overflow. When `to` lies
// below `from` the result wraps to a huge number, so callers that need an order compare the ids
// themselves.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

}  // namespace

// A count equal to kNoRow is refused too, so that no real row ever gets the number that means
// none.
std::uint32_t rowNumber(std::size_t count, const char* table) {
    if (count >= kNoRow) throw UnhandledShape(std::string("table ") + table + " has too many rows");
    return static_cast<std::uint32_t>(count);
}

// Called by push for the first key that does not fit. At least one key is stored by then, because
// the first always fits at offset 0, so `wide` ends up non-empty, which is what marks the column
// as wide from then on.
void KeyColumn::widen() {
    wide.reserve(narrow.size() + 1);
    for (const std::uint32_t offset : narrow)
        wide.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + offset));
    narrow = std::vector<std::uint32_t>();
}

std::pair<std::size_t, std::size_t> KeyColumn::equalRange(std::size_t from, std::size_t to,
                                                          std::int64_t key) const {
    if (!wide.empty()) {
        const auto [first, last] = std::equal_range(wide.begin() + from, wide.begin() + to, key);
        return {static_cast<std::size_t>(first - wide.begin()),
                static_cast<std::size_t>(last - wide.begin())};
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(base);
    // Without this test the cast below would drop the high bits: with base 100, the key 100 + 2^32
    // would become offset 0 and match 100.
    if (key < base || offset > 0xffffffffU) return {from, from};
    const auto [first, last] = std::equal_range(narrow.begin() + from, narrow.begin() + to,
                                                static_cast<std::uint32_t>(offset));
    return {static_cast<std::size_t>(first - narrow.begin()),
            static_cast<std::size_t>(last - narrow.begin())};
}

// Pushing afresh takes the first key as the new base, so sorted keys can become narrow again: 500
// then 100 forces the wide form, but 100 then 500 fits as offsets 0 and 400.
void KeyColumn::assign(const std::vector<std::int64_t>& keys) {
    clear();
    for (const std::int64_t key : keys) push(key);
}

void KeyColumn::clear() {
    // Fresh vectors give the memory back, which clear() on the old ones would not. The next push
    // sets base again.
    narrow = std::vector<std::uint32_t>();
    wide = std::vector<std::int64_t>();
    base = 0;
}

void KeyColumn::shrinkToFit() {
    narrow.shrink_to_fit();
    wide.shrink_to_fit();
}

// Rows pass through up to three forms, each left for good once it fails: identity (ids 5, 6, 7 on
// rows 0, 1, 2 store only firstKey and a count), then keys alone while row i is the i-th added,
// then keys with explicit rows.
void RowsByKey::add(std::uint32_t row, std::int64_t key) {
    if (identity) {
        if (added == 0 && row == 0) {
            firstKey = key;
            added = 1;
            return;
        }
        if (added != 0 && row == added && distance(firstKey, key) == row) {
            ++added;
            return;
        }
        leaveIdentity();
    }
    // A row was passed over, for instance one whose id is not an integer. The rows so far were
    // numbered 0, 1, ... and are now written out before the first number that differs.
    if (implicitRows && row != keys.size()) {
        implicitRows = false;
        rows.resize(keys.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint32_t>(i);
    }
    // Equal neighbours still count as rising, since repeated ids need no sorting.
    if (!keys.empty() && key < keys.back()) keysRise = false;
    keys.push(key);
    if (!implicitRows) rows.push_back(row);
}

// Must be called in row order, with `base` the number of rows before the part. Only whether keys
// rise and rows are implicit in the joined whole matters, so add() works both out again.
void RowsByKey::absorb(const RowsByKey& part, std::uint32_t base) {
    otherKeys = otherKeys || part.otherKeys;
    if (!part.identity) {
        for (std::size_t i = 0; i < part.keys.size(); ++i) add(base + part.rowAt(i), part.keys[i]);
        return;
    }
    // With rows 0 to 2 holding ids 10 to 12, a part at base 3 whose first id is 13 follows on, as
    // distance(10, 13) is 3, and the run is simply extended. Otherwise its ids are spelled out and
    // added one by one.
    if (part.added == 0) return;
    // Runs of a table cut by rowid, each numbering its ids one by one: still one run.
    const bool follows =
        identity && base == added && (added == 0 || distance(firstKey, part.firstKey) == added);
    if (follows) {
        if (added == 0) firstKey = part.firstKey;
        added += part.added;
        return;
    }
    for (std::uint32_t row = 0; row < part.added; ++row) {
        add(base + row, static_cast<std::int64_t>(static_cast<std::uint64_t>(part.firstKey) + row));
    }
}

// Writes out the ids that firstKey and `added` stood for. `rows` stays empty, because these rows
// are still numbered by their position.
void RowsByKey::leaveIdentity() {
    identity = false;
    keys.reserve(std::max<std::size_t>(expected, added + std::size_t{1}));
    for (std::uint32_t row = 0; row < added; ++row)
        keys.push(static_cast<std::int64_t>(static_cast<std::uint64_t>(firstKey) + row));
}

void RowsByKey::seal() {
    if (identity) return;
    if (keys.empty()) {
        keys.clear();
        return;
    }
    // Rising keys have their extremes at the two ends, so only unordered ones need the scan.
    std::int64_t low = keys[0];
    std::int64_t high = keys.back();
    if (!keysRise) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            low = std::min(low, keys[i]);
            high = std::max(high, keys[i]);
        }
    }
    base = low;
    const std::uint64_t span = distance(base, high);
    const std::size_t count = keys.size();
    // The smaller of the two look-ups: an offset per id of the span, or the
    // keys (sorted as read, or sorted here) with a directory.
    const std::uint64_t denseBytes = 4 * (span + 2) + 4 * std::uint64_t{count};
    const std::uint64_t sortedBytes =
        keys.bytesPerKey() * std::uint64_t{count} + (implicitRows ? 0 : 4 * count);
    // A span near 2^64 wraps denseBytes to a small number; this test rules such a span out.
    const bool denseFits = span < kDenseSlotsPerRow * count + kDenseSlack;
    // Rising ids are kept as read unless the array is smaller: 1000 of them over a span of 1500,
    // with implicit rows and narrow keys, cost 4000 bytes against 4 * 1502 + 4000 = 10008.
    // Unordered ids take the array whenever it fits, which also spares the sort.
    if (denseFits && (!keysRise || denseBytes < sortedBytes)) {
        countingSort(span);
    } else {
        if (!keysRise) sortByKey();
        indexBuckets(span);
        keys.shrinkToFit();
        rows.shrink_to_fit();
    }
}

void RowsByKey::countingSort(std::uint64_t span) {
    // Keeps the rows of each id in row order.
    dense = true;
    offsets.assign(span + 2, 0);
    // Counting one place further makes the running sum yield the start of each id's rows, with the
    // next entry as their end. Keys 7, 5, 7 with base 5 count as 0, 1, 0, 2 and sum to 0, 1, 1, 3,
    // so id 7 owns places 1 and 2.
    for (std::size_t i = 0; i < keys.size(); ++i) ++offsets[distance(base, keys[i]) + 1];
    for (std::size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
    std::vector<std::uint32_t> placed(keys.size());
    // A copy of the starts that moves on as rows are placed, leaving `offsets` intact for the
    // look-ups.
    std::vector<std::uint32_t> filled(offsets.begin(), offsets.end() - 1);
    for (std::size_t i = 0; i < keys.size(); ++i)
        placed[filled[distance(base, keys[i])]++] = rowAt(i);
    rows = std::move(placed);
    implicitRows = false;
    // Dense look-ups read only `offsets` and `rows`, so the keys can go.
    keys.clear();
}

void RowsByKey::sortByKey() {
    std::vector<std::pair<std::int64_t, std::uint32_t>> pairs(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], rowAt(i)};
    // Has to be stable: rows were added in increasing order, and rows that share an id must still
    // be visited that way.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.resize(pairs.size());
    std::vector<std::int64_t> sorted(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        sorted[i] = pairs[i].first;
        rows[i] = pairs[i].second;
    }
    keys.assign(sorted);
    implicitRows = false;
}

// Needs sorted keys and `base` at the lowest. 100 keys get 5 bucket bits, as 32 * 4 is the first
// to reach 100; a span of 10000 has 14 bits, so the shift is 9 and (10000 >> 9) + 1 = 20 buckets
// are used.
void RowsByKey::indexBuckets(std::uint64_t span) {
    unsigned bucketBits = 0;
    while (bucketBits < kMostBucketBits &&
           (std::size_t{1} << bucketBits) * kKeysPerBucket < keys.size())
        ++bucketBits;
    // The shift that leaves `bucketBits` bits of any distance up to span.
    unsigned spanBits = 0;
    while (spanBits < 64 && (span >> spanBits) != 0) ++spanBits;
    bucketShift = spanBits > bucketBits ? spanBits - bucketBits : 0;
    const std::size_t count = (span >> bucketShift) + 1;
    buckets.assign(count + 1, 0);
    for (std::size_t i = 0; i < keys.size(); ++i)
        ++buckets[(distance(base, keys[i]) >> bucketShift) + 1];
    for (std::size_t i = 1; i < buckets.size(); ++i) buckets[i] += buckets[i - 1];
}

// Gives the same rows as range() wherever the hint stands; a poor hint only costs the few steps
// tried before the directory.
std::pair<std::uint32_t, std::uint32_t> RowsByKey::near(std::int64_t key, Hint& hint) const {
    // The next few keys from the hint on, then the directory.
    constexpr std::uint32_t kSteps = 4;
    const auto count = static_cast<std::uint32_t>(keys.size());
    for (std::uint32_t at = hint.at, steps = 0; at < count && steps < kSteps; ++at, ++steps) {
        const std::int64_t found = keys[at];
        // The keys are sorted, so the wanted one lies before the hint or nowhere; the directory
        // decides which.
        if (found > key) break;
        if (found < key) continue;
        // The first row of the key: the hint may stand past it when a key repeats.
        if (at > 0 && keys[at - 1] == key) break;
        std::uint32_t last = at + 1;
        while (last < count && keys[last] == key) ++last;
        hint.at = last;
        return {at, last};
    }
    const auto found = range(key);
    hint.at = found.second;
    return found;
}

std::pair<std::uint32_t, std::uint32_t> RowsByKey::range(std::int64_t key) const {
    if (dense) {
        if (key < base) return {0, 0};
        const std::uint64_t slot = distance(base, key);
        // The last entry of `offsets` is only an end, so an id above the highest one stops here.
        if (slot + 1 >= offsets.size()) return {0, 0};
        return {offsets[slot], offsets[slot + 1]};
    }
    if (keys.empty() || key < base) return {0, 0};
    const std::uint64_t bucket = distance(base, key) >> bucketShift;
    if (bucket + 1 >= buckets.size()) return {0, 0};
    // All rows of an id fall into one bucket, so searching between its two bounds finds every one
    // of them.
    const auto [first, last] = keys.equalRange(buckets[bucket], buckets[bucket + 1], key);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// Takes an id that no existing bit of the window covers; add() has already counted it in `added`.
// The first id fixes the base, and as the window grows only upwards, any lower id is put aside.
void StackMomentSet::addOutside(std::int64_t id) {
    if (bits.empty()) {
        base = id;
        bits.assign(1, 1);
        return;
    }
    const std::uint64_t bit = distance(base, id);
    // Up to kDenseBitsPerId bits per id added: never more memory than the ids themselves.
    if (id < base || bit >= kDenseBitsPerId * added + kDenseBitSlack) {
        outside.push_back(id);
        return;
    }
    // Doubles the window so that rising ids do not resize it each time, but not beyond what the
    // limit above allows. After id 1000, id 1100 is bit 100 and needs 2 words, and min(1026, 2)
    // also gives 2.
    const std::uint64_t most = (kDenseBitsPerId * added + kDenseBitSlack) / 64 + 1;
    bits.resize(static_cast<std::size_t>(std::max(bit / 64 + 1, std::min(most, 2 * bits.size()))),
                0);
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool StackMomentSet::containsOutside(std::int64_t id) const {
    return std::binary_search(outside.begin(), outside.end(), id);
}

// Works only on a sealed set, where `outside` is sorted and count is known. An id at or above base
// that is not in the window lies past its end, hence after all its ids.
std::uint32_t StackMomentSet::rankOutside(std::int64_t id) const {
    const auto below = std::lower_bound(outside.begin(), outside.end(), id) - outside.begin();
    // Ids above the window come after every id of the window.
    const std::uint32_t window =
        id >= base ? static_cast<std::uint32_t>(count - outside.size()) : 0;
    return static_cast<std::uint32_t>(below) + window;
}

// The window grew up from the first id added; ids added in any order (runs
// of TIMELINE read apart, ids stored shuffled) leave many below it. When the
// window can span every id at the same cost per id, it does.
void StackMomentSet::widenWindow() {
    if (outside.empty()) return;
    std::uint64_t ids = outside.size();
    std::int64_t low = outside.front();
    std::int64_t high = outside.back();
    // The lowest and highest ids set in the window (its end may lie past
    // any id there is).
    for (std::size_t word = 0; word < bits.size(); ++word) {
        // An empty word has no lowest or highest bit, and the two builtins are undefined for 0.
        if (bits[word] == 0) continue;
        ids += static_cast<std::uint64_t>(bitsSet(bits[word]));
        const std::uint64_t first =
            word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits[word]));
        const std::uint64_t last =
            word * 64 + 63 - static_cast<std::uint64_t>(__builtin_clzll(bits[word]));
        low = std::min(low, static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + first));
        high = std::max(high, static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + last));
    }
    const std::uint64_t span = distance(low, high);
    // The same limit as in addOutside, here with the number of distinct ids. Too wide a spread
    // leaves the window and the strays as they are.
    if (span >= kDenseBitsPerId * ids + kDenseBitSlack) return;
    std::vector<std::uint64_t> wide(static_cast<std::size_t>(span / 64 + 1), 0);
    const auto set = [&](std::int64_t id) {
        const std::uint64_t bit = distance(low, id);
        wide[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    for (std::size_t word = 0; word < bits.size(); ++word) {
        // rest & (rest - 1) clears the lowest set bit, so each turn handles one id and empty words
        // cost nothing.
        for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1) {
            const std::uint64_t bit = word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(rest));
            set(static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + bit));
        }
    }
    for (const std::int64_t id : outside) set(id);
    base = low;
    bits = std::move(wide);
    outside.clear();
}

void StackMomentSet::seal() {
    std::vector<std::int64_t> beyond = std::move(outside);
    outside.clear();
    // An id put aside early may since have been overtaken by the growing window. Look-ups trust
    // the window for whatever it covers, so such an id would be missed if it stayed outside.
    for (const std::int64_t id : beyond) {
        const std::uint64_t bit = distance(base, id);
        if (id >= base && bit < bits.size() * 64) {
            bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
        } else {
            outside.push_back(id);
        }
    }
    std::sort(outside.begin(), outside.end());
    outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
    // Needs `outside` sorted, free of repeats and of ids the window covers, and must come before
    // the ranks, because it may change base and bits.
    widenWindow();
    outside.shrink_to_fit();
    bits.shrink_to_fit();
    wordRanks.resize(bits.size());
    std::uint32_t inWindow = 0;
    for (std::size_t word = 0; word < bits.size(); ++word) {
        // Holds the ids in earlier words only: words with 3 and 5 bits set get ranks 0 and 3, and
        // rank() adds the bits below the id within its own word.
        wordRanks[word] = inWindow;
        inWindow += static_cast<std::uint32_t>(bitsSet(bits[word]));
    }
    outsideBelow = static_cast<std::uint32_t>(
        std::lower_bound(outside.begin(), outside.end(), base) - outside.begin());
    count = outside.size() + inWindow;
}

void StackMomentSet::absorb(StackMomentSet& other) {
    otherValues = otherValues || other.otherValues;
    // The calls of add() below count each distinct id once, so the total is set anew from this
    // value afterwards.
    const std::uint64_t before = added;
    for (std::size_t word = 0; word < other.bits.size(); ++word) {
        for (std::uint64_t rest = other.bits[word]; rest != 0; rest &= rest - 1) {
            const std::uint64_t bit = word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(rest));
            add(static_cast<std::int64_t>(static_cast<std::uint64_t>(other.base) + bit));
        }
    }
    for (const std::int64_t id : other.outside) add(id);
    // Each id of the other set counts once here, as often as it was added there.
    added = before + other.added;
    other = StackMomentSet();
}

// A slot remembers the last text that fell into it, as its number plus one. Texts that share a
// slot merely displace each other there; intern() still finds the number a text already has.
std::uint32_t TextPool::add(std::string_view text) {
    std::uint32_t& slot = recent[slotOf(text)];
    if (slot != 0 && texts.text(slot - 1) == text) return slot - 1;
    std::uint32_t id = 0;
    if (!texts.intern(text, id))
        throw UnhandledShape("a table's texts exceed what the loader holds");
    slot = id + 1;
    return id;
}

std::uint32_t JoinedPools::add(TextPool pool) {
    const auto first = static_cast<std::uint32_t>(total);
    // Compared by subtraction so that the sum cannot overflow; total never exceeds kNoRow, which
    // keeps every number handed out below it.
    if (pool.size() > kNoRow - total)
        throw UnhandledShape("a table's texts exceed what the loader holds");
    total += pool.size();
    pool.stopAdding();
    firsts.push_back(first);
    pools.push_back(std::move(pool));
    return first;
}

// Expects an id below size(). The last pool starting at or before the id holds it, which also
// passes over empty pools: with firsts 0, 3, 3, id 3 leads to the third pool and id 2 to the
// first.
std::string_view JoinedPools::text(std::uint32_t id) const {
    const auto after = std::upper_bound(firsts.begin(), firsts.end(), id);
    const std::size_t pool = static_cast<std::size_t>(after - firsts.begin()) - 1;
    return pools[pool].text(id - firsts[pool]);
}

}  // namespace orvreplay::fastload
