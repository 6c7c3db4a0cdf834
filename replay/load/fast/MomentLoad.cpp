#include "replay/load/fast/MomentLoad.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/MomentRuns.h"
#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

namespace {

// Fed row by row (RowFeed.h): rowid, CURRENTSTACKMOMENTID, TARGETID.
const char* const kTimelineFeed =
    "SELECT NULL FROM TIMELINE NOT INDEXED WHERE rowid >= ?2 AND rowid <= ?3 AND "
    "qx_feed(rowid, CURRENTSTACKMOMENTID, TARGETID)";
// The statement's own comparison, on one row, and on every row.
const char* const kTargetProbe = "SELECT TARGETID = ?1 FROM TIMELINE WHERE rowid = ?2";
const char* const kTargetScan =
    "SELECT rowid, CURRENTSTACKMOMENTID, TARGETID = ?1 FROM TIMELINE NOT INDEXED "
    "WHERE rowid >= ?2 AND rowid <= ?3";
// Beyond this many rows evaluated one by one, SQLite compares on every row.
constexpr int kMostProbes = 4096;
const char* const kSourceScan = "SELECT ID, SOURCENAME FROM SOURCE NOT INDEXED";
const char* const kFrameScan = "SELECT ID, SOURCEID, FUNCTIONNAME FROM STACK_FRAME NOT INDEXED";
// SOURCE and STACK_FRAME joined: the (source, function) names each
// STACKFRAMEID value leads to, in the rowid order of frame, then source.
class Frames {
  public:
    explicit Frames(sqlite3* database) {
        readSources(database);
        readFrames(database);
    }

    // Whether a STACKFRAMEID value joins any frame and source.
    bool joins(JoinKey frame) const {
        bool found = false;
        forEach(frame, [&](std::uint32_t, std::uint32_t) { found = true; });
        return found;
    }

    // Visits the (frame row, source row) pairs a STACKFRAMEID value joins.
    template <typename Visit>
    void forEach(JoinKey frame, Visit&& visit) const {
        if (frame.kind == JoinKey::Other && frameIds.hasOtherKeys()) {
            throw UnhandledShape(
                "STACK_MOMENT.STACKFRAMEID and STACK_FRAME.ID both hold non-integer values");
        }
        if (frame.kind != JoinKey::Integer) return;
        frameIds.forEach(frame.value, [&](std::uint32_t row) {
            const JoinKey source = frameSources[row];
            if (source.kind != JoinKey::Integer) return;
            sourceIds.forEach(source.value,
                              [&](std::uint32_t sourceRow) { visit(row, sourceRow); });
        });
    }

    std::size_t frameCount() const { return functionNames.size(); }
    std::string_view functionName(std::uint32_t row) const { return functionNames[row]; }
    std::string_view sourceName(std::uint32_t row) const { return sourceNames[row]; }

  private:
    void readSources(sqlite3* database) {
        TableScan scan(database, kSourceScan, "SOURCE");
        while (scan.next()) {
            const std::uint32_t row = rowNumber(sourceNames.size(), "SOURCE");
            const JoinKey id = joinKeyOf(scan.get(), 0);
            if (id.kind == JoinKey::Integer) sourceIds.add(row, id.value);
            if (id.kind == JoinKey::Other) sourceIds.noteOtherKey();
            sourceNames.emplace_back(columnText(scan.get(), 1));
        }
        sourceIds.seal();
    }

    void readFrames(sqlite3* database) {
        TableScan scan(database, kFrameScan, "STACK_FRAME");
        while (scan.next()) {
            const std::uint32_t row = rowNumber(functionNames.size(), "STACK_FRAME");
            const JoinKey id = joinKeyOf(scan.get(), 0);
            if (id.kind == JoinKey::Integer) frameIds.add(row, id.value);
            if (id.kind == JoinKey::Other) frameIds.noteOtherKey();
            const JoinKey source = joinKeyOf(scan.get(), 1);
            if (source.kind == JoinKey::Other && sourceIds.hasOtherKeys()) {
                throw UnhandledShape(
                    "STACK_FRAME.SOURCEID and SOURCE.ID both hold non-integer values");
            }
            frameSources.push_back(source);
            functionNames.emplace_back(columnText(scan.get(), 2));
        }
        frameIds.seal();
    }

    std::vector<std::string> sourceNames;
    RowsByKey sourceIds;
    std::vector<std::string> functionNames;
    std::vector<JoinKey> frameSources;
    RowsByKey frameIds;
};

// Adds the moments of a moment row to the builder, one per frame and source
// row it joins. The builder's frame of each STACK_FRAME row that joins one
// source row (the common case) is looked up once.
class MomentWriter {
  public:
    MomentWriter(const Frames& frames, TimelineBuilder& builder)
        : frames(frames), builder(builder), frameIds(frames.frameCount(), kNoRow) {}

    void add(JoinKey frame, const MomentFields& fields, const Timestamp& stamp) {
        std::uint32_t lastRow = kNoRow;
        frames.forEach(frame, [&](std::uint32_t row, std::uint32_t sourceRow) {
            // A row met twice in one visit joins several sources.
            if (row == lastRow) frameIds[row] = kSeveralSources;
            lastRow = row;
            builder.addMoment(frameOf(row, sourceRow), fields.line, fields.level, fields.timelineId,
                              stamp);
        });
    }

  private:
    static constexpr std::uint32_t kSeveralSources = kNoRow - 1;

    std::uint32_t frameOf(std::uint32_t row, std::uint32_t sourceRow) {
        const std::uint32_t known = frameIds[row];
        if (known != kNoRow && known != kSeveralSources) return known;
        const std::uint32_t frame =
            builder.frameOf(frames.sourceName(sourceRow), frames.functionName(row));
        if (known == kNoRow) frameIds[row] = frame;
        return frame;
    }

    const Frames& frames;
    TimelineBuilder& builder;
    std::vector<std::uint32_t> frameIds;  // the builder's frame of each frame row, once known
};

// The common case: the execution's moment rows come in TIMELINEID order, so
// each is added as it is read, the runs this thread claims as it scans them,
// then those the change thread decoded. False (the builder holding a part)
// as soon as one comes before the previous.
bool streamMoments(sqlite3* database, const StackMomentSet& execution, MomentRuns& runs,
                   const Frames& frames, TimelineBuilder& builder) {
    RowFeed feed(database, kMomentRunFeed, "STACK_MOMENT");
    MomentWriter writer(frames, builder);
    OrderCheck order;
    while (const std::optional<TimelineRows> run = runs.claimFirst()) {
        feed.bindInteger(1, run->first);
        feed.bindInteger(2, run->last);
        const bool ordered = feed.forEach([&](sqlite3_value* const* columns) {
            if (!inExecution(columns[kId], execution)) return true;
            const MomentRow row(columns);
            const JoinKey frame = joinKeyOf(row[kFrame]);
            if (!frames.joins(frame)) return true;
            sqlite3_value* const timelineId = row[kTimelineId];
            const bool inOrder = sqlite3_value_type(timelineId) == SQLITE_INTEGER
                                     ? order.acceptsInteger(sqlite3_value_int64(timelineId))
                                     : order.accepts(sortValueOf(timelineId));
            if (!inOrder) return false;
            const Timestamp stamp = timestampOf(row);
            writer.add(frame, fieldsOf(row), stamp);
            return true;
        });
        if (!ordered) return false;
    }
    // Each run freed once added: the timeline's arrays grow as they shrink.
    for (std::deque<DecodedMoments> decodedRuns = runs.takeDecoded(); !decodedRuns.empty();
         decodedRuns.pop_front()) {
        const DecodedMoments& decoded = decodedRuns.front();
        // Throws as a scan here would when frames hold such keys too.
        if (decoded.metOtherFrameKeys()) frames.joins(JoinKey{JoinKey::Other, 0});
        const bool ordered =
            decoded.forEach([&](const DecodedMoments::Row& row, const SortValue* rowOrder) {
                if (!frames.joins(row.frame)) return true;
                const bool accepted = rowOrder == nullptr
                                          ? order.acceptsInteger(row.fields.timelineId)
                                          : order.accepts(*rowOrder);
                if (accepted) writer.add(row.frame, row.fields, row.stamp);
                return accepted;
            });
        if (!ordered) return false;
    }
    return true;
}

// A moment row kept for sorting when the rows are not in TIMELINEID order.
struct KeptMoment {
    std::int64_t order;        // TIMELINEID when it is an integer
    std::uint32_t otherOrder;  // else its index in the kept sort values
    std::uint32_t stampText;   // index of the TIMESTAMP text, kNoRow for an integer
    std::int64_t frame;        // the STACKFRAMEID, an integer that joins
    std::int64_t millis;
    MomentFields fields;
};

struct KeptMoments {
    std::vector<KeptMoment> rows;
    std::vector<SortValue> otherOrders;
    std::vector<std::string> stampTexts;

    SortValue orderOf(const KeptMoment& row) const {
        if (row.otherOrder != kNoRow) return otherOrders[row.otherOrder];
        SortValue value;
        value.kind = SortValue::Number;
        value.integer = row.order;
        return value;
    }
    bool before(const KeptMoment& a, const KeptMoment& b) const {
        if (a.otherOrder == kNoRow && b.otherOrder == kNoRow) return a.order < b.order;
        return compareSortValues(orderOf(a), orderOf(b)) < 0;
    }
};

void keep(const MomentRow& row, std::int64_t frame, KeptMoments& kept) {
    KeptMoment moment{0, kNoRow, kNoRow, frame, 0, fieldsOf(row)};
    SortValue order = sortValueOf(row[kTimelineId]);
    if (order.isInteger()) {
        moment.order = order.integer;
    } else {
        moment.otherOrder = rowNumber(kept.otherOrders.size(), "STACK_MOMENT");
        kept.otherOrders.push_back(std::move(order));
    }
    const Timestamp stamp = timestampOf(row);
    if (stamp.isInteger) {
        moment.millis = stamp.millis;
    } else {
        moment.stampText = rowNumber(kept.stampTexts.size(), "STACK_MOMENT");
        kept.stampTexts.emplace_back(stamp.text);
    }
    kept.rows.push_back(moment);
}

// Any order: every moment row of the execution is kept, then sorted stably
// by TIMELINEID, which leaves rows of equal TIMELINEID in rowid order.
void sortMoments(sqlite3* database, const StackMomentSet& execution, const Frames& frames,
                 TimelineBuilder& builder) {
    KeptMoments kept;
    TableScan scan(database, kMomentRunScan, "STACK_MOMENT");
    scan.bindInteger(1, std::numeric_limits<std::int64_t>::min());
    scan.bindInteger(2, std::numeric_limits<std::int64_t>::max());
    while (scan.next()) {
        sqlite3_stmt* row = scan.get();
        if (!inExecution(row, execution)) continue;
        const MomentRow columns(row);
        const JoinKey frame = joinKeyOf(columns[kFrame]);
        if (frames.joins(frame)) keep(columns, frame.value, kept);
    }
    std::stable_sort(kept.rows.begin(), kept.rows.end(),
                     [&](const KeptMoment& a, const KeptMoment& b) { return kept.before(a, b); });
    MomentWriter writer(frames, builder);
    for (const KeptMoment& moment : kept.rows) {
        Timestamp stamp;
        stamp.isInteger = moment.stampText == kNoRow;
        stamp.millis = moment.millis;
        if (!stamp.isInteger) stamp.text = kept.stampTexts[moment.stampText];
        writer.add(JoinKey{JoinKey::Integer, moment.frame}, moment.fields, stamp);
    }
}

// Whether a TIMELINE row (rowid, CURRENTSTACKMOMENTID, TARGETID) is one of
// the execution's, as the statement's `TARGETID = ?` decides with the id
// bound as text: SQLite's affinity rules make "7", "007" and "7.0" match an
// integer 7 in one column and not in another. So SQLite itself evaluates
// that comparison, on the first row holding each distinct integer TARGETID
// (an execution's rows repeat it) and on every row holding another kind of
// value; `exhausted` tells when that took too many rows.
class TargetMatch {
  public:
    TargetMatch(sqlite3* database, const std::string& executionId)
        : probe(database, kTargetProbe, "TIMELINE") {
        probe.bindText(1, executionId);
    }

    bool exhausted() const { return probes > kMostProbes; }

    // The row's rowid, CURRENTSTACKMOMENTID and TARGETID, as fed.
    bool matches(sqlite3_value* const* row) {
        sqlite3_value* const targetId = row[2];
        const int type = sqlite3_value_type(targetId);
        if (type == SQLITE_NULL) return false;  // NULL = ? is NULL, which the WHERE drops
        if (type != SQLITE_INTEGER) return evaluate(sqlite3_value_int64(row[0]));
        const std::int64_t target = sqlite3_value_int64(targetId);
        if (known && target == lastTarget) return lastResult;
        auto found = results.find(target);
        if (found == results.end()) {
            found = results.emplace(target, evaluate(sqlite3_value_int64(row[0]))).first;
        }
        known = true;
        lastTarget = target;
        lastResult = found->second;
        return lastResult;
    }

  private:
    // TARGETID = ? is 1, 0 or NULL; the WHERE keeps 1 only.
    bool evaluate(std::int64_t rowid) {
        ++probes;
        probe.reset();
        probe.bindInteger(2, rowid);
        if (!probe.next()) throw UnhandledShape("a TIMELINE row could not be read again");
        return sqlite3_column_type(probe.get(), 0) == SQLITE_INTEGER &&
               sqlite3_column_int64(probe.get(), 0) != 0;
    }

    TableScan probe;
    int probes = 0;
    std::unordered_map<std::int64_t, bool> results;  // by integer TARGETID
    bool known = false;
    std::int64_t lastTarget = 0;
    bool lastResult = false;
};

// Adds a TIMELINE row's CURRENTSTACKMOMENTID to the set.
void addStackMoment(sqlite3_value* stackMoment, StackMomentSet& execution) {
    const JoinKey id = joinKeyOf(stackMoment);
    if (id.kind == JoinKey::Integer) execution.add(id.value);
    if (id.kind == JoinKey::Other) execution.noteOtherValue();
}

// With SQLite comparing on every row: for timelines whose TARGETIDs rarely repeat.
void readEveryTarget(sqlite3* database, const std::string& executionId, const TimelineRows& rows,
                     StackMomentSet& execution) {
    TableScan scan(database, kTargetScan, "TIMELINE");
    scan.bindText(1, executionId);
    scan.bindInteger(2, rows.first);
    scan.bindInteger(3, rows.last);
    while (scan.next()) {
        sqlite3_stmt* row = scan.get();
        // TARGETID = ? is 1, 0 or NULL; the WHERE keeps 1 only.
        if (sqlite3_column_type(row, 2) == SQLITE_INTEGER && sqlite3_column_int64(row, 2) != 0) {
            addStackMoment(sqlite3_column_value(row, 1), execution);
        }
    }
}

}  // namespace

void readExecutionMoments(sqlite3* database, const std::string& executionId,
                          const TimelineRows& rows, StackMomentSet& execution) {
    if (rows.first > rows.last) return;
    // Read into a set of its own unless the given one is empty, so that
    // starting again drops what this read added only.
    if (!execution.untouched()) {
        StackMomentSet part;
        readExecutionMoments(database, executionId, rows, part);
        execution.absorb(part);
        return;
    }
    TargetMatch target(database, executionId);
    RowFeed feed(database, kTimelineFeed, "TIMELINE");
    feed.bindInteger(2, rows.first);
    feed.bindInteger(3, rows.last);
    const bool whole = feed.forEach([&](sqlite3_value* const* row) {
        if (target.matches(row)) addStackMoment(row[1], execution);
        return !target.exhausted();
    });
    if (whole) return;
    execution = StackMomentSet();
    readEveryTarget(database, executionId, rows, execution);
}

void loadMoments(sqlite3* database, const StackMomentSet& execution, MomentRuns& runs,
                 TimelineBuilder& builder) {
    const Frames frames(database);
    // One moment per stack moment of the execution, unless frames repeat ids.
    builder.reserveMoments(execution.size());
    if (streamMoments(database, execution, runs, frames, builder)) return;
    runs.close();
    builder = TimelineBuilder();
    builder.reserveMoments(execution.size());
    sortMoments(database, execution, frames, builder);
}

}  // namespace orvreplay::fastload
