#include "replay/load/fast/MomentRuns.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

const char* const kMomentRunScan =
    "SELECT ID, STACKFRAMEID, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP "
    "FROM STACK_MOMENT NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2";
const char* const kMomentRunFeed =
    "SELECT NULL FROM STACK_MOMENT NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2 AND "
    "qx_feed(ID, STACKFRAMEID, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP)";

namespace {

// Each bound by a query of its own: SQLite finds a lone min() or max() of
// the rowid at one end of the b-tree, but scans the table for both at once.
// Enough runs that the two threads meet close to where their work is even,
// few enough that each run's scan is long.
constexpr std::uint64_t kRuns = 64;

bool fits32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

bool inExecution(sqlite3_value* value, const StackMomentSet& execution) {
    const JoinKey id = joinKeyOf(value);
    if (id.kind == JoinKey::Other && execution.hasOtherValues()) {
        throw UnhandledShape(
            "STACK_MOMENT.ID and TIMELINE.CURRENTSTACKMOMENTID both hold non-integer values");
    }
    return id.kind == JoinKey::Integer && execution.contains(id.value);
}

Timestamp timestampOf(const MomentRow& row) {
    Timestamp stamp;
    if (sqlite3_value_type(row[kTimestamp]) == SQLITE_INTEGER) {
        stamp.isInteger = true;
        stamp.millis = sqlite3_value_int64(row[kTimestamp]);
    } else {
        stamp.text = valueText(row[kTimestamp]);
    }
    return stamp;
}

MomentFields fieldsOf(const MomentRow& row) {
    // A line beyond 32 bits is left to the statements, whose builder skips
    // its moment, rather than kept wrapped.
    const std::int64_t line = sqlite3_value_int64(row[kLine]);
    if (line != static_cast<int>(line)) throw UnhandledShape("a SOURCELINE does not fit 32 bits");
    return MomentFields{static_cast<int>(line), sqlite3_value_int(row[kLevel]),
                        sqlite3_value_int(row[kTimelineId])};
}

// --- the order of the rows

bool OrderCheck::accepts(SortValue order) {
    if (any && compareSortValues(order, previous) < 0) return false;
    previous = std::move(order);
    any = true;
    return true;
}

bool OrderCheck::acceptsInteger(std::int64_t order) {
    if (any && previous.isInteger()) {
        if (order < previous.integer) return false;
        previous.integer = order;
        return true;
    }
    SortValue value;
    value.kind = SortValue::Number;
    value.integer = order;
    return accepts(std::move(value));
}

// --- a run decoded

Timestamp DecodedMoments::Odd::stamp() const {
    Timestamp value;
    value.isInteger = stampIsInteger;
    value.millis = millis;
    if (!stampIsInteger) value.text = text;
    return value;
}

void DecodedMoments::decode(sqlite3* database, const StackMomentSet& execution,
                            const TimelineRows& run) {
    // Room for a run whose rowids are all taken, up to a bound.
    constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 16;
    rows.reserve(static_cast<std::size_t>(
        std::min(static_cast<std::uint64_t>(run.last) - static_cast<std::uint64_t>(run.first) + 1,
                 kMostReserved)));
    RowFeed feed(database, kMomentRunFeed, "STACK_MOMENT");
    feed.bindInteger(1, run.first);
    feed.bindInteger(2, run.last);
    feed.forEach([&](sqlite3_value* const* columns) {
        if (!inExecution(columns[kId], execution)) return true;
        const MomentRow row(columns);
        const JoinKey frame = joinKeyOf(row[kFrame]);
        if (frame.kind == JoinKey::Other) otherFrameKeys = true;
        if (frame.kind == JoinKey::Integer) add(row, frame);
        return true;
    });
}

// Read in the order the loading thread reads a row: TIMELINEID, TIMESTAMP,
// then the other columns.
void DecodedMoments::add(const MomentRow& row, JoinKey frame) {
    const bool integerOrder = sqlite3_value_type(row[kTimelineId]) == SQLITE_INTEGER &&
                              fits32(sqlite3_value_int64(row[kTimelineId]));
    SortValue order;
    if (!integerOrder) order = sortValueOf(row[kTimelineId]);
    const Timestamp stamp = timestampOf(row);
    const MomentFields fields = fieldsOf(row);
    const bool compact = integerOrder && stamp.isInteger && fits32(frame.value);
    rows.push_back(Compact{compact ? static_cast<std::int32_t>(frame.value) : 0, fields.line,
                           fields.level, fields.timelineId, stamp.millis});
    if (compact) return;
    if (integerOrder) {
        order.kind = SortValue::Number;
        order.integer = fields.timelineId;
    }
    odd.push_back(Odd{rows.size() - 1, frame, std::move(order), stamp.isInteger, stamp.millis,
                      std::string(stamp.text)});
}

// --- the runs and their claims

MomentRuns::MomentRuns(const TimelineRows& all) {
    if (all.first > all.last) return;
    first = all.first;
    last = all.last;
    // In unsigned arithmetic, which holds any span of 64-bit rowids.
    const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    rowsPerRun = span / kRuns + 1;
    nextLast = static_cast<std::size_t>(span / rowsPerRun + 1);
}

TimelineRows MomentRuns::run(std::size_t index) const {
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * rowsPerRun;
    const auto start = static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + offset);
    const std::uint64_t left = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(start);
    if (left < rowsPerRun) return TimelineRows{start, last};
    return TimelineRows{
        start, static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + rowsPerRun - 1)};
}

std::optional<TimelineRows> MomentRuns::claimFirst() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (nextFirst >= nextLast) return std::nullopt;
    return run(nextFirst++);
}

void MomentRuns::close() {
    const std::lock_guard<std::mutex> lock(mutex);
    nextLast = nextFirst;
}

std::deque<DecodedMoments> MomentRuns::takeDecoded() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !decoding; });
    if (failure) std::rethrow_exception(failure);
    return std::move(decoded);
}

std::optional<TimelineRows> MomentRuns::claimLast() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (nextFirst >= nextLast) return std::nullopt;
    decoding = true;
    return run(--nextLast);
}

void MomentRuns::decodeFromLast(sqlite3* database, const StackMomentSet& execution,
                                std::size_t most) {
    for (std::size_t runs = 0; runs < most; ++runs) {
        const std::optional<TimelineRows> rows = claimLast();
        if (!rows) return;
        DecodedMoments moments;
        std::exception_ptr stopped;
        try {
            moments.decode(database, execution, *rows);
        } catch (...) {
            stopped = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            decoding = false;
            if (!stopped) {
                try {
                    decoded.push_front(std::move(moments));
                } catch (...) {
                    stopped = std::current_exception();
                }
            }
            // The loading thread meets it once it has claimed the rest.
            if (stopped) failure = stopped;
        }
        idle.notify_all();
        if (stopped) return;
    }
}

}  // namespace orvreplay::fastload
