#pragma once
// The chart's columns, filled moment by moment: the run cut into at most
// kChartColumns slices of consecutive moments (slice c holds moments
// c*N/C up to (c+1)*N/C, N the moments, C the columns), each summed up as
// its deepest stack, the source found at each stack level for most of its
// moments, and the function on top for most of its moments. Only the open
// column's tallies are held.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "overview/KeptStamp.h"
#include "overview/Overview.h"
#include "replay/timeline/Timeline.h"

namespace qxoverview {

class ChartSlices {
  public:
    // momentCount: the moments the run is expected to have (counted first);
    // moments past it join the last column.
    explicit ChartSlices(std::int64_t momentCount);

    // True when the open column ends before moment m.
    bool columnEndsAt(std::int64_t m) const { return m == nextBoundary; }
    // Closes the open column; lastStamp is that of its last moment.
    void closeColumn(const KeptStamp& lastStamp);
    // A frame at stack level `level` (from 0 at the bottom) in `source` stood
    // there for `moments` moments of the open column.
    void addBand(std::size_t level, std::uint32_t source, std::int64_t moments);
    // Moment m, with `function` on top at `line` and `depth` frames on the stack.
    void addMoment(std::int64_t m, std::uint32_t function, int line, std::int64_t depth,
                   const orvreplay::Timestamp& stamp);

    // The columns closed so far.
    std::vector<ChartColumn>& columns() { return closed; }

  private:
    struct TopTally {
        std::int64_t moments = 0;
        int firstLine = 0;
        int lastLine = 0;
    };
    void flushTopRun();
    void settleBands(ChartColumn& column) const;
    void settleTop(ChartColumn& column) const;
    std::int64_t boundary(std::int64_t column) const;

    std::int64_t expected;
    std::int64_t columnCount;
    std::int64_t nextBoundary;
    std::vector<ChartColumn> closed;

    // The open column.
    bool open = false;
    ChartColumn current;
    // (level << 32 | source) -> moments
    std::unordered_map<std::uint64_t, std::int64_t> bandMoments;
    std::unordered_map<std::uint32_t, TopTally> topMoments;
    // The run of moments with the same function on top, not yet in topMoments.
    std::uint32_t runFunction = 0;
    TopTally run;
};

}  // namespace qxoverview
