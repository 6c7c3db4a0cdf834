#include "replay/load/fast/MomentLoad.h"

#include <algorithm>
#include <cstdint>

#include "replay/timeline/StableOrder.h"

namespace orvreplay::fastload {

namespace {

// A row of a run, by the run's place and the row's.
struct RowAt {
    std::uint32_t run;
    std::uint32_t row;
};

// TIMELINEID as ORDER BY sorts it.
SortValue orderOf(const DecodedMoments::Row& row) {
    if (row.order != nullptr) return *row.order;
    SortValue value;
    value.kind = SortValue::Number;
    value.integer = row.fields.timelineId;
    return value;
}

// Whether the joined rows come in TIMELINEID order already, run after run.
bool inOrder(const std::vector<DecodedMoments>& runs, const Frames& frames) {
    bool any = false;
    SortValue previous;  // of the last joined row, once any
    for (const DecodedMoments& run : runs) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            const DecodedMoments::Row row = run.at(i);
            if (!frames.joins(row.frame)) continue;
            if (row.order == nullptr && any && previous.isInteger()) {
                if (row.fields.timelineId < previous.integer) return false;
                previous.integer = row.fields.timelineId;
                continue;
            }
            SortValue order = orderOf(row);
            if (any && compareSortValues(order, previous) < 0) return false;
            previous = std::move(order);
            any = true;
        }
    }
    return true;
}

// The joined rows, in rowid order, with the 32-bit TIMELINEID of each
// (biased to sort as unsigned) when every run has only such ids.
ReallocBuffer<RowAt> joinedRows(const std::vector<DecodedMoments>& runs, const Frames& frames,
                                bool integers, ReallocBuffer<std::uint32_t>& keys) {
    ReallocBuffer<RowAt> joined;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const DecodedMoments& run = runs[r];
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (!frames.joins(run.at(i).frame)) continue;
            joined.push_back(RowAt{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i)});
            if (integers)
                keys.push_back(static_cast<std::uint32_t>(run.integerOrder(i)) ^ 0x80000000U);
        }
    }
    return joined;
}

}  // namespace

bool MomentStream::keepsOrder(const DecodedMoments& run) {
    // Throws as a scan would when frames hold such keys too.
    if (run.metOtherFrameKeys()) frames.joins(JoinKey{JoinKey::Other, 0});
    bool anyAfter = any;
    SortValue last = previous;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const DecodedMoments::Row row = run.at(i);
        if (!frames.joins(row.frame)) continue;
        if (row.order == nullptr && anyAfter && last.isInteger()) {
            if (row.fields.timelineId < last.integer) return false;
            last.integer = row.fields.timelineId;
            continue;
        }
        SortValue order = orderOf(row);
        if (anyAfter && compareSortValues(order, last) < 0) return false;
        last = std::move(order);
        anyAfter = true;
    }
    any = anyAfter;
    previous = std::move(last);
    return true;
}

bool MomentStream::add(DecodedMoments& run, MeterPart& part) {
    if (stopped || !keepsOrder(run)) {
        stopped = true;
        return false;
    }
    for (std::size_t i = 0; i < run.size(); ++i) {
        const DecodedMoments::Row row = run.at(i);
        writer.add(row.frame, row.fields, row.stamp);
        part.step();
    }
    run.clear();
    return true;
}

void addMoments(std::vector<DecodedMoments>& runs, const Frames& frames, TimelineBuilder& builder,
                MeterPart& part, std::string& compared) {
    // Throws as a scan would when frames hold such keys too.
    for (const DecodedMoments& run : runs) {
        if (run.metOtherFrameKeys()) frames.joins(JoinKey{JoinKey::Other, 0});
    }
    MomentWriter writer(frames, builder);
    if (inOrder(runs, frames)) {
        for (DecodedMoments& run : runs) {
            for (std::size_t i = 0; i < run.size(); ++i) {
                const DecodedMoments::Row row = run.at(i);
                writer.add(row.frame, row.fields, row.stamp);
                part.step();
            }
            // Each run freed once added: the timeline's arrays grow as they shrink.
            run.clear();
        }
        return;
    }
    const bool integers = std::all_of(
        runs.begin(), runs.end(), [](const DecodedMoments& run) { return run.integerOrders(); });
    ReallocBuffer<std::uint32_t> keys;
    const ReallocBuffer<RowAt> joined = joinedRows(runs, frames, integers, keys);
    ReallocBuffer<std::uint32_t> order;
    if (integers) {
        order = orderByKeys(keys.data(), keys.size());
        keys = ReallocBuffer<std::uint32_t>();
    } else {
        compared = "moments ordered by comparing TIMELINEIDs that are not 32-bit integers";
        order.growTo(joined.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compareSortValues(orderOf(runs[joined[a].run].at(joined[a].row)),
                                     orderOf(runs[joined[b].run].at(joined[b].row))) < 0;
        });
    }
    // Rows read in an order of their own: the ones a few places ahead are
    // fetched meanwhile (where they are, then the rows), so that their
    // cache misses overlap.
    constexpr std::size_t kAhead = 16;
    for (std::size_t placed = 0; placed < order.size(); ++placed) {
        if (placed + 2 * kAhead < order.size())
            __builtin_prefetch(&joined[order[placed + 2 * kAhead]]);
        if (placed + kAhead < order.size()) {
            const RowAt& ahead = joined[order[placed + kAhead]];
            runs[ahead.run].prefetch(ahead.row);
        }
        const RowAt& at = joined[order[placed]];
        const DecodedMoments::Row row = runs[at.run].at(at.row);
        writer.add(row.frame, row.fields, row.stamp);
        part.step();
    }
    for (DecodedMoments& run : runs) run.clear();
}

}  // namespace orvreplay::fastload
