#pragma once
// STACK_MOMENT read a run of rows at a time: the execution's rows of each
// run, in rowid order, decoded into a compact buffer with what the timeline
// needs of each, on whichever thread reads the run; the buffers are joined
// in timeline order afterwards (MomentLoad.h).

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"
#include "replay/timeline/ReallocBuffer.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// The columns of a moment row, in the order the scans feed them.
enum MomentColumn { kId, kFrame, kLine, kLevel, kTimelineId, kTimestamp };

// How STACK_MOMENT is read (RunScan.h), for the connection that lays it out.
TableReading momentReading(sqlite3* database);

// The columns a moment row is read by, as the statement reads them.
struct MomentFields {
    int line;
    int level;
    int timelineId;
};

// The execution's rows of one run of STACK_MOMENT whose STACKFRAMEID is an
// integer (no other value joins a frame), in rowid order, with what the
// builder needs of each. The common row (integers that fit 32 bits for the
// frame and TIMELINEID, an integer TIMESTAMP) takes 24 bytes; any other
// keeps its values aside.
class DecodedMoments {
  public:
    struct Row {
        JoinKey frame;
        MomentFields fields;
        Timestamp stamp;         // its text lives as long as the buffer
        const SortValue* order;  // TIMELINEID as ORDER BY sorts it; null: fields.timelineId
    };

    // Reads the run's rows; throws UnhandledShape on what the fast loader
    // does not reproduce.
    void decode(const ThreadReader& reader, const TableReading& moments,
                const StackMomentSet& execution, const RowRange& rows, SlowerRoads& slower);
    // A row had a STACKFRAMEID that is neither NULL nor an integer.
    bool metOtherFrameKeys() const { return otherFrameKeys; }

    std::size_t size() const { return rows.size(); }
    Row at(std::size_t i) const;
    // Asks for row i to be fetched into the cache, for an `at` soon.
    void prefetch(std::size_t i) const { __builtin_prefetch(rows.data() + i); }
    // Whether every row's TIMELINEID is an integer that fits 32 bits.
    bool integerOrders() const { return odd.empty() || !oddOrders; }
    // The TIMELINEID of a row when integerOrders() holds.
    std::int32_t integerOrder(std::size_t i) const { return rows[i].timelineId; }
    // Gives back the memory.
    void clear();

  private:
    struct Compact {
        std::int32_t frame;
        std::int32_t line;
        std::int32_t level;
        std::int32_t timelineId;
        std::int64_t millis;
    };
    struct Odd {
        std::size_t row;
        JoinKey frame;
        bool integerOrder;
        SortValue order;
        bool stampIsInteger;
        std::int64_t millis;
        std::string text;
    };
    template <typename Columns>
    void add(const Columns& row, JoinKey frame);

    ReallocBuffer<Compact> rows;
    std::vector<Odd> odd;    // by increasing row
    bool oddOrders = false;  // an odd row's TIMELINEID is no 32-bit integer
    bool otherFrameKeys = false;
};

}  // namespace orvreplay::fastload
