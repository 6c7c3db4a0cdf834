#pragma once
// Runs of a table's rows by rowid, which the loading threads share: a large
// table is cut into runs of about equal spans of rowids, read each by one
// thread and joined again in rowid order.

#include <cstdint>
#include <vector>

namespace orvreplay::fastload {

// A run of rows by rowid, both ends included; none when first > last.
struct RowRange {
    std::int64_t first = 1;
    std::int64_t last = 0;

    bool empty() const { return first > last; }
    // The number of rowids from first to last, capped far above any table.
    std::uint64_t span() const;
};

// The rows a run may hold, for the room its results reserve: its rowids,
// up to a bound past which the results grow as they must. Room reserved and
// not written takes address space only.
std::size_t roomFor(const RowRange& run);

// The rows of `all` cut into at most `pieces` runs (at least one, even when
// empty), each as many rowids wide as the others but for the last, in
// rowid order.
std::vector<RowRange> splitRange(const RowRange& all, std::uint64_t pieces);

}  // namespace orvreplay::fastload
