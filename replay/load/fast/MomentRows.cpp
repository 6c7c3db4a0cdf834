#include "replay/load/fast/MomentRows.h"

#include <algorithm>

#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

namespace {

// Fed row by row (RowFeed.h): ?1 and ?2 are the run's first and last rowid.
const char* const kMomentFeed =
    "SELECT NULL FROM STACK_MOMENT NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND "
    "qx_feed(rowid, ID, STACKFRAMEID, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP)";

bool fits32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// Whether a STACK_MOMENT row's ID is one of the execution's stack moments.
bool inExecution(sqlite3_value* value, const StackMomentSet& execution) {
    const JoinKey id = joinKeyOf(value);
    if (id.kind == JoinKey::Other && execution.hasOtherValues()) {
        throw UnhandledShape(
            "STACK_MOMENT.ID and TIMELINE.CURRENTSTACKMOMENTID both hold non-integer values");
    }
    return id.kind == JoinKey::Integer && execution.contains(id.value);
}

}  // namespace

void DecodedMoments::decode(sqlite3* database, const StackMomentSet& execution,
                            const RowRange& run) {
    // Room for a run whose rowids are all taken, up to a bound.
    constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 16;
    rows.reserve(static_cast<std::size_t>(std::min(run.span(), kMostReserved)));
    RowFeed feed(database, kMomentFeed, "STACK_MOMENT");
    feed.bindRange(run);
    feed.forEach([&](sqlite3_value* const* row) {
        if (!inExecution(row[kId], execution)) return true;
        const JoinKey frame = joinKeyOf(row[kFrame]);
        if (frame.kind == JoinKey::Other) otherFrameKeys = true;
        if (frame.kind == JoinKey::Integer) add(row, frame);
        return true;
    });
}

// Read in the order the statements' reader reads a row: TIMELINEID,
// TIMESTAMP (its text may be converted in place), then the other columns.
void DecodedMoments::add(sqlite3_value* const* row, JoinKey frame) {
    sqlite3_value* const timelineId = row[kTimelineId];
    const bool integerOrder =
        sqlite3_value_type(timelineId) == SQLITE_INTEGER && fits32(sqlite3_value_int64(timelineId));
    SortValue order;
    if (!integerOrder) order = sortValueOf(timelineId);
    const bool stampIsInteger = sqlite3_value_type(row[kTimestamp]) == SQLITE_INTEGER;
    const std::int64_t millis = stampIsInteger ? sqlite3_value_int64(row[kTimestamp]) : 0;
    const std::string_view text = stampIsInteger ? std::string_view() : valueText(row[kTimestamp]);
    const MomentFields fields{sqlite3_value_int(row[kLine]), sqlite3_value_int(row[kLevel]),
                              sqlite3_value_int(timelineId)};
    const bool compact = integerOrder && stampIsInteger && fits32(frame.value);
    rows.push_back(Compact{compact ? static_cast<std::int32_t>(frame.value) : 0, fields.line,
                           fields.level, fields.timelineId, millis});
    if (compact) return;
    if (!integerOrder) oddOrders = true;
    odd.push_back(Odd{rows.size() - 1, frame, integerOrder, std::move(order), stampIsInteger,
                      millis, std::string(text)});
}

DecodedMoments::Row DecodedMoments::at(std::size_t i) const {
    const Compact& row = rows[i];
    const MomentFields fields{row.line, row.level, row.timelineId};
    if (!odd.empty()) {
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

void DecodedMoments::clear() {
    rows = std::vector<Compact>();
    odd = std::vector<Odd>();
}

}  // namespace orvreplay::fastload
