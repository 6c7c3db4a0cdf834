#pragma once
// STACK_MOMENT read by two threads: its rowids cut into runs, which the
// loading thread claims from the first one on, streaming each into the
// timeline, while the change thread, once its own work is done, claims
// them from the last one back and decodes each into a compact buffer that
// the loading thread appends afterwards. When the change thread has much
// work of its own it claims nothing; when it has little, the two meet near
// the middle.

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/TimelineRows.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// The columns of a moment row, in the order the scans select them.
enum MomentColumn { kId, kFrame, kLine, kLevel, kTimelineId, kTimestamp };
// The scan of a run of STACK_MOMENT rows: ?1 and ?2 are its first and last rowid.
extern const char* const kMomentRunScan;
// The same run fed row by row (RowFeed.h), the columns in the same order.
extern const char* const kMomentRunFeed;

// Whether a STACK_MOMENT row's ID is one of the execution's stack moments.
bool inExecution(sqlite3_value* id, const StackMomentSet& execution);
inline bool inExecution(sqlite3_stmt* row, const StackMomentSet& execution) {
    return inExecution(sqlite3_column_value(row, kId), execution);
}

// The columns of a moment row of the execution, each looked up once: every
// column of such a row is read, and each sqlite3_column_* call looks its
// column up anew (a tenth of the load's time went to those look-ups).
class MomentRow {
  public:
    explicit MomentRow(sqlite3_stmt* row) {
        for (int column = kId; column <= kTimestamp; ++column)
            values[column] = sqlite3_column_value(row, column);
    }
    // The columns as a feed hands them over.
    explicit MomentRow(sqlite3_value* const* columns) {
        for (int column = kId; column <= kTimestamp; ++column) values[column] = columns[column];
    }
    sqlite3_value* operator[](MomentColumn column) const { return values[column]; }

  private:
    sqlite3_value* values[kTimestamp + 1] = {};
};

// The TIMESTAMP as the statement reads it: an integer when stored as one,
// else its text.
Timestamp timestampOf(const MomentRow& row);

// The other columns of a moment row, read as the statement reads them.
struct MomentFields {
    int line;
    int level;
    int timelineId;
};
MomentFields fieldsOf(const MomentRow& row);

// Rows in TIMELINEID order, one after the other, as the statement sorts them.
class OrderCheck {
  public:
    // Whether a row of this TIMELINEID may follow the rows accepted so far.
    bool accepts(SortValue order);
    // The same for an integer TIMELINEID.
    bool acceptsInteger(std::int64_t order);

  private:
    bool any = false;
    SortValue previous;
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
        Timestamp stamp;  // its text lives as long as the buffer
    };

    // Reads the run's rows; throws UnhandledShape as the loading thread would.
    void decode(sqlite3* database, const StackMomentSet& execution, const TimelineRows& rows);
    // A row had a STACKFRAMEID that is neither NULL nor an integer.
    bool metOtherFrameKeys() const { return otherFrameKeys; }

    // Visits each row in order, with its TIMELINEID as ORDER BY sorts it
    // (null: the integer of its fields), until `visit` returns false; false then.
    template <typename Visit>
    bool forEach(Visit&& visit) const {
        std::size_t nextOdd = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Compact& row = rows[i];
            const MomentFields fields{row.line, row.level, row.timelineId};
            if (nextOdd < odd.size() && odd[nextOdd].row == i) {
                const Odd& other = odd[nextOdd++];
                if (!visit(Row{other.frame, fields, other.stamp()}, &other.order)) return false;
                continue;
            }
            Timestamp stamp;
            stamp.isInteger = true;
            stamp.millis = row.millis;
            const SortValue* const sameAsFields = nullptr;
            if (!visit(Row{JoinKey{JoinKey::Integer, row.frame}, fields, stamp}, sameAsFields)) {
                return false;
            }
        }
        return true;
    }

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
        SortValue order;
        bool stampIsInteger;
        std::int64_t millis;
        std::string text;
        Timestamp stamp() const;
    };
    void add(const MomentRow& row, JoinKey frame);

    std::vector<Compact> rows;
    std::vector<Odd> odd;  // by increasing row
    bool otherFrameKeys = false;
};

// The runs of STACK_MOMENT and who claimed them.
class MomentRuns {
  public:
    // The rows of STACK_MOMENT (`all` of them) in runs; with no rows, no runs.
    explicit MomentRuns(const TimelineRows& all);

    // Loading thread: the next run from the first on; none once every run
    // is claimed.
    std::optional<TimelineRows> claimFirst();
    // Loading thread: no run is claimed from now on.
    void close();
    // Loading thread, once claimFirst gave none: the runs the change
    // thread decoded, in rowid order, once it is done with them (the
    // caller frees each as it goes). Rethrows what stopped it.
    std::deque<DecodedMoments> takeDecoded();

    // Change thread: claims the last run not claimed and decodes it, until
    // none is left, the loading thread closes the runs, or `most` runs are
    // decoded.
    void decodeFromLast(sqlite3* database, const StackMomentSet& execution,
                        std::size_t most = std::numeric_limits<std::size_t>::max());

  private:
    std::optional<TimelineRows> claimLast();
    TimelineRows run(std::size_t index) const;

    std::int64_t first = 1;
    std::int64_t last = 0;
    std::uint64_t rowsPerRun = 1;
    // Guarded by mutex: the runs not claimed are [nextFirst, nextLast);
    // the decoded ones, from the first decoded; whether the change thread
    // is decoding one; what stopped it.
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t nextFirst = 0;
    std::size_t nextLast = 0;
    std::deque<DecodedMoments> decoded;
    bool decoding = false;
    std::exception_ptr failure;
};

}  // namespace orvreplay::fastload
