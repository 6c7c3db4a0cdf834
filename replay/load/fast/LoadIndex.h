#pragma once
// In-memory look-ups of the fast recording loader: the rows of a table by
// their id, the stack moments of one execution, and the distinct texts of
// the small columns.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replay/timeline/TextTable.h"

namespace orvreplay::fastload {

// Rows of a table scan are numbered 0, 1, ... in rowid order; kNoRow is
// none of them (and, in the loader's other numberings, "none" as well).
constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
// The bits set in a word, without the library call the compiler makes of
// its builtin for a processor it does not assume has the instruction.
inline unsigned bitsSet(std::uint64_t word) {
    word = word - ((word >> 1) & 0x5555555555555555ULL);
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<unsigned>((word * 0x0101010101010101ULL) >> 56);
}

// The number of the next row of a table that has `count` rows so far;
// throws UnhandledShape past what 32 bits number.
std::uint32_t rowNumber(std::size_t count, const char* table);

// 64-bit ids held in 32 bits each as their distance from the first (a
// recorder's ids span far less than 2^32) until one lies outside that;
// all 64 bits each from then on.
class KeyColumn {
  public:
    void push(std::int64_t key) {
        if (wide.empty()) {
            if (narrow.empty()) base = key;
            const std::uint64_t offset =
                static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(base);
            if (key >= base && offset <= 0xffffffffU) {
                narrow.push_back(static_cast<std::uint32_t>(offset));
                return;
            }
            widen();
        }
        wide.push_back(key);
    }
    std::int64_t operator[](std::size_t i) const {
        return wide.empty()
                   ? static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + narrow[i])
                   : wide[i];
    }
    std::size_t size() const { return wide.empty() ? narrow.size() : wide.size(); }
    bool empty() const { return size() == 0; }
    std::int64_t back() const { return (*this)[size() - 1]; }
    // The first index from `from` on whose key is not below `key`, and the
    // first whose key is above it, before `to` (the keys sorted there).
    std::pair<std::size_t, std::size_t> equalRange(std::size_t from, std::size_t to,
                                                   std::int64_t key) const;
    void assign(const std::vector<std::int64_t>& keys);
    void reserve(std::size_t count) { narrow.reserve(count); }
    void clear();
    void shrinkToFit();
    std::size_t bytesPerKey() const { return wide.empty() ? 4 : 8; }

  private:
    void widen();

    std::int64_t base = 0;
    std::vector<std::uint32_t> narrow;  // key - base, while every key fits
    std::vector<std::int64_t> wide;     // every key, once one did not
};

// The rows of one table scan (numbered 0, 1, ... in rowid order) by the
// integer id each carries. Ids need be neither unique nor dense: a look-up
// visits every row with the id, in rowid order, as a join meets them.
class RowsByKey {
  public:
    // Row `row` carries the integer id `key`; rows are given in increasing order.
    void add(std::uint32_t row, std::int64_t key);
    // A row carries a value that is not an integer (it joins nothing here).
    void noteOtherKey() { otherKeys = true; }
    // About how many rows will be added: room for their keys, should they
    // need keeping.
    void expectRows(std::size_t rows) { expected = rows; }
    // Adds the rows of `part` (not sealed; its rows numbered from 0), as
    // rows base, base + 1, ... after those added so far.
    void absorb(const RowsByKey& part, std::uint32_t base);
    bool hasOtherKeys() const { return otherKeys; }
    // Builds the look-up; add is not called afterwards.
    void seal();

    // The row of an id when the ids number the rows one by one (no look-up
    // needed); false otherwise.
    bool rowOfIdentity(std::int64_t key, std::uint32_t& row) const {
        if (!identity) return false;
        const std::uint64_t at =
            static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(firstKey);
        if (at >= added) return false;
        row = static_cast<std::uint32_t>(at);
        return true;
    }

    // For a join that meets its ids some rows before it looks them up: asks
    // for what the look-up of `key` reads at `stage` (0, then 1 some rows
    // later) to be fetched into the cache, so that ids met in any order
    // overlap their cache misses.
    void prefetch(std::int64_t key, int stage) const {
        if (identity || !dense || key < base) return;
        const std::uint64_t slot = slotOf(key);
        if (slot + 1 >= offsets.size()) return;
        if (stage == 0) {
            __builtin_prefetch(offsets.data() + slot);
        } else if (!implicitRows && offsets[slot] < rows.size()) {
            __builtin_prefetch(rows.data() + offsets[slot]);
        }
    }
    // The first row of the id when found without a search (ids numbering
    // the rows, or dense ids); false otherwise or when no row has it.
    bool firstRowOf(std::int64_t key, std::uint32_t& row) const {
        if (rowOfIdentity(key, row)) return true;
        if (identity || !dense || key < base) return false;
        const std::uint64_t slot = slotOf(key);
        if (slot + 1 >= offsets.size() || offsets[slot] == offsets[slot + 1]) return false;
        row = rowAt(offsets[slot]);
        return true;
    }

    // Where a thread's last look-up ended: look-ups of rising ids (a join
    // meeting the rows of a table in the order they were written) find the
    // next one a step or two further, without the directory.
    struct Hint {
        std::uint32_t at = 0;
    };

    template <typename Visit>
    void forEach(std::int64_t key, Visit&& visit) const {
        Hint none;
        forEach(key, visit, none);
    }
    template <typename Visit>
    void forEach(std::int64_t key, Visit&& visit, Hint& hint) const {
        if (identity) {
            const std::uint64_t row =
                static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(firstKey);
            if (row < added) visit(static_cast<std::uint32_t>(row));
            return;
        }
        const auto [first, last] = dense ? range(key) : near(key, hint);
        for (std::uint32_t i = first; i < last; ++i) visit(implicitRows ? i : rows[i]);
    }

  private:
    // Where the rows of key lie in `rows`; the same, tried first from the hint.
    std::pair<std::uint32_t, std::uint32_t> range(std::int64_t key) const;
    std::pair<std::uint32_t, std::uint32_t> near(std::int64_t key, Hint& hint) const;
    void leaveIdentity();
    void indexBuckets(std::uint64_t span);
    void countingSort(std::uint64_t span);
    void sortByKey();
    std::uint64_t slotOf(std::int64_t key) const {
        return static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(base);
    }
    std::uint32_t rowAt(std::size_t i) const {
        return implicitRows ? static_cast<std::uint32_t>(i) : rows[i];
    }

    // While every row added so far is row r carrying firstKey + r (the
    // common INTEGER PRIMARY KEY table without gaps), nothing is stored.
    bool identity = true;
    std::size_t expected = 0;
    std::int64_t firstKey = 0;
    std::uint32_t added = 0;
    bool otherKeys = false;
    // Once not identity: the key of each row added, and the rows, unless
    // row i is the i-th added (then `rows` stays empty); whether the keys
    // rise (ids that are the rowid, with gaps: sorted as read).
    KeyColumn keys;
    std::vector<std::uint32_t> rows;
    bool implicitRows = true;
    bool keysRise = true;
    // Sealed: rows grouped by key. Dense ids index `offsets` by key - base;
    // others are found in the sorted `keys`, between the two entries of
    // `buckets` that the key's high bits pick (a few keys apart whatever
    // the spread of the ids, so that a look-up costs a cache miss or two).
    bool dense = false;
    std::int64_t base = 0;
    std::vector<std::uint32_t> offsets;
    unsigned bucketShift = 0;
    std::vector<std::uint32_t> buckets;
};

// The stack moments of one execution: the integer CURRENTSTACKMOMENTIDs of
// its TIMELINE rows, as a set. Ids are set as bits of a window that grows
// upwards from the first id while the ids stay dense (an execution's ids
// usually rise one by one); the others wait aside and are sorted once the
// set is sealed.
class StackMomentSet {
  public:
    void add(std::int64_t id) {
        ++added;
        const std::uint64_t bit = distance(base, id);
        if (id >= base && bit < bits.size() * 64) {
            bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
            return;
        }
        addOutside(id);
    }
    // Before sealing: whether nothing was added or noted yet.
    bool untouched() const { return added == 0 && !otherValues; }
    // Before sealing: adds the ids of another set, not sealed either.
    void absorb(StackMomentSet& other);
    // The number of distinct ids, once sealed.
    std::size_t size() const { return count; }
    // Once sealed: how many ids of the set are smaller than `id`, which is
    // one of them (its place in ascending order).
    std::uint32_t rank(std::int64_t id) const {
        const std::uint64_t bit = distance(base, id);
        if (id >= base && bit < bits.size() * 64) {
            const std::uint64_t below = bits[bit / 64] & ((std::uint64_t{1} << (bit % 64)) - 1);
            return outsideBelow + wordRanks[bit / 64] + static_cast<std::uint32_t>(bitsSet(below));
        }
        return rankOutside(id);
    }
    // A row of the execution names a stack moment by a value that is not an
    // integer.
    void noteOtherValue() { otherValues = true; }
    bool hasOtherValues() const { return otherValues; }
    void seal();

    bool contains(std::int64_t id) const {
        const std::uint64_t bit = distance(base, id);
        if (id >= base && bit < bits.size() * 64) return (bits[bit / 64] >> (bit % 64) & 1U) != 0;
        return !outside.empty() && containsOutside(id);
    }

  private:
    static std::uint64_t distance(std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    }
    void addOutside(std::int64_t id);
    bool containsOutside(std::int64_t id) const;
    std::uint32_t rankOutside(std::int64_t id) const;
    void widenWindow();

    bool otherValues = false;
    std::uint64_t added = 0;
    std::size_t count = 0;
    // Bit i of the window stands for the id base + i.
    std::int64_t base = 0;
    std::vector<std::uint64_t> bits;
    // The ids beyond the window: sorted and unique once sealed.
    std::vector<std::int64_t> outside;
    // Once sealed: the ids of the window before each of its words, and the
    // ids beyond it that lie below it.
    std::vector<std::uint32_t> wordRanks;
    std::uint32_t outsideBelow = 0;
};

// Distinct texts, numbered in the order first met (TextTable.h). Made for
// columns of few distinct values (storage classes, value kinds, names): a
// text met lately is found by one comparison, in a slot its length and
// last bytes pick, without hashing it whole.
class TextPool {
  public:
    // Throws UnhandledShape once the texts exceed what 32 bits number.
    std::uint32_t add(std::string_view text);
    std::string_view text(std::uint32_t id) const { return texts.text(id); }
    std::size_t size() const { return texts.size(); }
    // No text is added from now on.
    void stopAdding() { texts.stopAdding(); }

  private:
    static constexpr std::size_t kRecentSlots = 32;
    static std::size_t slotOf(std::string_view text) {
        const std::size_t last = text.empty() ? 0 : static_cast<unsigned char>(text.back());
        const std::size_t before =
            text.size() < 2 ? 0 : static_cast<unsigned char>(text[text.size() - 2]);
        return (text.size() * 7 + last * 3 + before) % kRecentSlots;
    }

    TextTable texts;
    std::uint32_t recent[kRecentSlots] = {};  // a number + 1, 0 for none
};

// The pools of several runs of a table joined without looking their texts
// up again: a text's number is its run's first number plus its own, so that
// runs may hold the same text under several numbers.
class JoinedPools {
  public:
    // The number the first text of `pool` gets.
    std::uint32_t add(TextPool pool);
    std::string_view text(std::uint32_t id) const;
    std::size_t size() const { return total; }

  private:
    std::vector<TextPool> pools;
    std::vector<std::uint32_t> firsts;
    std::size_t total = 0;
};

}  // namespace orvreplay::fastload
