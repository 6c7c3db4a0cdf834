/*
 * Decodes one run of STACK_MOMENT into memory and hands its rows back by position. Rows outside
 * the execution are dropped during the scan, as are rows without an integer STACKFRAMEID. Each
 * kept row gets a compact entry, and one whose values do not fit it also gets an entry in a sorted
 * side list. Reading a row back looks in that list first and falls back to the compact entry.
 */
#include "replay/load/fast/MomentRows.h"

#include <algorithm>

#include "replay/load/fast/RowFeed.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

namespace {

bool fits32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// Whether a STACK_MOMENT row's ID is one of the execution's stack moments.
bool inExecution(JoinKey id, const StackMomentSet& execution) {
    // Two non-integer sides could match by rules not applied here, so the load gives up; if only
    // the row's ID is non-integer, it simply matches nothing.
    if (id.kind == JoinKey::Other && execution.hasOtherValues()) {
        throw UnhandledShape(
            "STACK_MOMENT.ID and TIMELINE.CURRENTSTACKMOMENTID both hold non-integer values");
    }
    return id.kind == JoinKey::Integer && execution.contains(id.value);
}

}  // namespace

TableReading momentReading(sqlite3* database) {
    // These columns must stay in the order of MomentColumn, whose values index them in each row.
    return tableReading(database, "STACK_MOMENT",
                        {{"ID", Accepts::Integer},
                         {"STACKFRAMEID", Accepts::Integer},
                         {"SOURCELINE", Accepts::Integer},
                         {"STACKLEVEL", Accepts::Integer},
                         {"TIMELINEID", Accepts::Integer},
                         {"TIMESTAMP", Accepts::Integer}});
}

void DecodedMoments::decode(const ThreadReader& reader, const TableReading& moments,
                            const StackMomentSet& execution, const RowRange& run,
                            SlowerRoads& slower) {
    rows.reserve(roomFor(run));
    scanRun(
        reader, moments, run, slower,
        [&](const auto& row) {
            if (!inExecution(row.key(kId), execution)) return true;
            const JoinKey frame = row.key(kFrame);
            if (frame.kind == JoinKey::Other) otherFrameKeys = true;
            if (frame.kind == JoinKey::Integer) add(row, frame);
            return true;
        },
        [&] { *this = DecodedMoments(); });
}

// Read in the order the statements' reader reads a row: TIMELINEID,
// TIMESTAMP (its text may be converted in place), then the other columns.
template <typename Columns>
void DecodedMoments::add(const Columns& row, JoinKey frame) {
    const bool integerOrder =
        row.type(kTimelineId) == SQLITE_INTEGER && fits32(row.integer64(kTimelineId));
    SortValue order;
    if (!integerOrder) order = row.sortValue(kTimelineId);
    const bool stampIsInteger = row.type(kTimestamp) == SQLITE_INTEGER;
    const std::int64_t millis = stampIsInteger ? row.integer64(kTimestamp) : 0;
    const std::string_view text = stampIsInteger ? std::string_view() : row.text(kTimestamp);
    // A line beyond 32 bits is left to the statements, whose builder skips
    // its moment, rather than kept wrapped.
    const std::int64_t line = row.integer64(kLine);
    if (line != static_cast<int>(line)) throw UnhandledShape("a SOURCELINE does not fit 32 bits");
    const MomentFields fields{static_cast<int>(line), row.integer(kLevel),
                              row.integer(kTimelineId)};
    const bool compact = integerOrder && stampIsInteger && fits32(frame.value);
    // Every kept row is pushed here, odd or not, so positions match across both lists; the frame 0
    // of an odd row is a placeholder that `at` never returns.
    rows.push_back(Compact{compact ? static_cast<std::int32_t>(frame.value) : 0, fields.line,
                           fields.level, fields.timelineId, millis});
    if (compact) return;
    // A row that is odd only for its frame or TIMESTAMP leaves this unset, as its compact
    // timelineId is still exact.
    if (!integerOrder) oddOrders = true;
    odd.push_back(Odd{rows.size() - 1, frame, integerOrder, std::move(order), stampIsInteger,
                      millis, std::string(text)});
}

DecodedMoments::Row DecodedMoments::at(std::size_t i) const {
    const Compact& row = rows[i];
    const MomentFields fields{row.line, row.level, row.timelineId};
    if (!odd.empty()) {
        // With odd rows 3 and 9, asking for 5 finds 9, which differs, so row 5 is read from its
        // compact entry.
        const auto other =
            std::lower_bound(odd.begin(), odd.end(), i,
                             [](const Odd& o, std::size_t wanted) { return o.row < wanted; });
        if (other != odd.end() && other->row == i) {
            Timestamp stamp;
            stamp.isInteger = other->stampIsInteger;
            stamp.millis = other->millis;
            if (!other->stampIsInteger) stamp.text = other->text;
            return Row{other->frame, fields, stamp, other->integerOrder ? nullptr : &other->order};
        }
    }
    Timestamp stamp;
    stamp.isInteger = true;
    stamp.millis = row.millis;
    return Row{JoinKey{JoinKey::Integer, row.frame}, fields, stamp, nullptr};
}

// Fresh containers release the memory; otherFrameKeys is kept and can still be asked for.
void DecodedMoments::clear() {
    rows = ReallocBuffer<Compact>();
    odd = std::vector<Odd>();
}

}  // namespace orvreplay::fastload
