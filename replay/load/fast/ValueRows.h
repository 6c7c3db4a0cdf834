#pragma once
// VARIABLE_VALUE read a run of rows at a time (each run on its own thread)
// and joined into one table in rowid order: each row numbered by its place,
// its kind interned once, its text stored once in the arena the timeline
// keeps (ValueArena.h), and its rows found by the id they carry. A long text
// stays where it was recorded: the arena keeps its rowid, length and hash,
// and the timeline reads it again when asked (RecordedTexts.h). The change
// rows name the texts by their place in the arena; the texts no change row
// names are dropped before the load ends.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/PageScan.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"
#include "replay/timeline/ReallocBuffer.h"
#include "replay/timeline/ValueArena.h"

namespace orvreplay::fastload {

struct ValueRow {
    std::uint32_t type;  // in the kinds' pool
    ValueRef text;       // in the arena
};

// How VARIABLE_VALUE is read (RunScan.h), for the connection that lays it out.
TableReading valueReading(sqlite3* database);

// The rows of one run of VARIABLE_VALUE.
struct ValueRun {
    // Texts of at least this many bytes stay where they were recorded (the
    // pages leave their bytes unread from that length on).
    static constexpr std::size_t kLeastDeferredBytes = kLeastUnreadTextBytes;

    TextPool types;
    ReallocBuffer<ValueRow> rows;
    RowsByKey ids;  // of the run's rows, numbered from 0, not sealed
    ValueArena texts;
    std::size_t deferred = 0;  // texts left where they were recorded

    // Reads the run's rows; throws UnhandledShape when the table cannot be
    // read or its texts exceed what an arena holds.
    void read(const ThreadReader& reader, const TableReading& values, const RowRange& rows,
              SlowerRoads& slower);
};

// The VARIABLE_VALUE table.
class Values {
  public:
    // The runs joined in their order (they are emptied), their texts moved
    // to `arena`, which outlives this table.
    Values(std::vector<ValueRun>& runs, ValueArena& arena);

    std::size_t size() const { return texts.size(); }
    ValueRow operator[](std::uint32_t row) const {
        return ValueRow{narrowTypes.empty() ? wideTypes[row] : narrowTypes[row], texts[row]};
    }
    const RowsByKey& ids() const { return idIndex; }
    const TextPool& types() const { return typePool; }
    // The value kinds, taken from the table (their texts stay where they are).
    TextPool takeTypes() { return std::move(typePool); }
    // Whether two rows read the same in the statement's columns (two long
    // texts by their length and hash).
    bool same(std::uint32_t a, std::uint32_t b) const;
    // Texts left where they were recorded.
    std::size_t deferredTexts() const { return deferred; }

    // Asks for what a join of the id reads at `stage` (0, 1, then 2, some
    // rows apart) to be fetched into the cache: the look-up's, then the row's.
    void prefetch(std::int64_t id, int stage) const {
        if (stage < 2) return idIndex.prefetch(id, stage);
        std::uint32_t row = 0;
        if (!idIndex.firstRowOf(id, row)) return;
        __builtin_prefetch(texts.data() + row);
        __builtin_prefetch(narrowTypes.empty() ? static_cast<const void*>(wideTypes.data() + row)
                                               : narrowTypes.data() + row);
        __builtin_prefetch(named.data() + row);
    }
    // A change row names the row's text; any thread.
    void markNamed(std::uint32_t row) { __atomic_store_n(&named[row], 1, __ATOMIC_RELAXED); }

    // Where the texts the change rows name moved, when the others were dropped.
    class Moved {
      public:
        ValueRef operator()(ValueRef ref) const;
        bool empty() const { return moved.empty(); }

      private:
        friend class Values;
        std::vector<std::pair<ValueRef, ValueRef>> moved;  // by old place; empty: none moved
    };
    // Once every change row is read: drops from the arena the texts no
    // change row named when they take a good part of it; the change rows'
    // references then go through what it returns.
    Moved dropUnnamedTexts();

  private:
    TextPool typePool;
    // Each row's text, and its kind: a byte while the kinds are few (the
    // common case), else 32 bits.
    ReallocBuffer<ValueRef> texts;
    ReallocBuffer<std::uint8_t> narrowTypes;
    ReallocBuffer<std::uint32_t> wideTypes;
    RowsByKey idIndex;
    ValueArena& arena;
    std::size_t deferred = 0;
    // A byte per row, set once a change row names it, by any thread: read
    // and written with atomic builtins, since an array of std::atomic is no
    // plain value a ReallocBuffer (and so the spill area) can hold.
    ReallocBuffer<std::uint8_t> named;
};

}  // namespace orvreplay::fastload
