/*
 * Sums the run into chart columns while it streams by, holding tallies just for the open one.
 * Before adding a moment the caller asks whether the column ends there; if so, it hands over the
 * outstanding band moments and then closes the column. Closing turns the tallies into one winning
 * source per stack level and one top function, stores the column and sets the next boundary.
 */
#include "overview/ChartSlices.h"

#include <algorithm>
#include <limits>

namespace qxoverview {
namespace {

// A boundary no moment index reaches, so the last column stays open and takes in moments beyond
// the expected count.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::uint64_t bandKey(std::size_t level, std::uint32_t source) {
    return (static_cast<std::uint64_t>(level) << 32) | source;
}

}  // namespace

// The members are initialised in declaration order, which boundary(1) relies on as it reads the
// first two. The test for more than one column also keeps an empty run from dividing by zero.
ChartSlices::ChartSlices(std::int64_t momentCount)
    : expected(std::max<std::int64_t>(momentCount, 0)),
      columnCount(std::min(expected, kChartColumns)),
      nextBoundary(columnCount > 1 ? boundary(1) : kNever) {
    closed.reserve(static_cast<std::size_t>(columnCount));
}

// c * N / C: N and C are at most 2^63 / 2^11 in any recording SQLite can hold.
std::int64_t ChartSlices::boundary(std::int64_t column) const {
    // Rounding down spreads the remainder: 5000 moments in 1600 columns give boundaries 3, 6, 9
    // and so on up to 21, then 25, so columns hold three or four moments.
    return column * expected / columnCount;
}

void ChartSlices::addBand(std::size_t level, std::uint32_t source, std::int64_t moments) {
    if (level >= static_cast<std::size_t>(kChartBandLevels) || moments <= 0) return;
    bandMoments[bandKey(level, source)] += moments;
}

void ChartSlices::addMoment(std::int64_t m, std::uint32_t function, int line, std::int64_t depth,
                            const orvreplay::Timestamp& stamp) {
    if (!open) {
        open = true;
        current = ChartColumn();
        current.firstMoment = m;
        KeptStamp first;
        first.keep(stamp);
        current.from = first.shown();
    }
    ++current.moments;
    current.depth = std::max(current.depth, depth);
    // Consecutive moments of one function gather in run, so the map is touched once per run
    // instead of once per moment.
    if (run.moments > 0 && function != runFunction) flushTopRun();
    if (run.moments == 0) {
        runFunction = function;
        run.firstLine = line;
        run.lastLine = line;
    }
    ++run.moments;
    run.firstLine = std::min(run.firstLine, line);
    run.lastLine = std::max(run.lastLine, line);
}

void ChartSlices::flushTopRun() {
    if (run.moments == 0) return;
    auto inserted = topMoments.try_emplace(runFunction, run);
    if (!inserted.second) {
        TopTally& tally = inserted.first->second;
        tally.moments += run.moments;
        tally.firstLine = std::min(tally.firstLine, run.firstLine);
        tally.lastLine = std::max(tally.lastLine, run.lastLine);
    }
    run = TopTally();
}

void ChartSlices::closeColumn(const KeptStamp& lastStamp) {
    if (!open) return;
    // The last run is not in topMoments yet, so it must be flushed before the top function is
    // chosen.
    flushTopRun();
    settleBands(current);
    settleTop(current);
    current.to = lastStamp.shown();
    closed.push_back(std::move(current));
    bandMoments.clear();
    topMoments.clear();
    open = false;
    // The size is now the index of the column about to open, and that column ends where the one
    // after it starts.
    const auto next = static_cast<std::int64_t>(closed.size()) + 1;
    // With C <= N the boundaries rise by one moment at least, so the next
    // one lies past m.
    nextBoundary = next < columnCount ? boundary(next) : kNever;
}

// Level by level, the source with the most moments there (the one met first
// on a tie, which has the lower index), as runs of equal sources.
void ChartSlices::settleBands(ChartColumn& column) const {
    const auto levels =
        static_cast<std::size_t>(std::min<std::int64_t>(column.depth, kChartBandLevels));
    std::vector<std::pair<std::uint32_t, std::int64_t>> best(levels, {0, 0});
    for (const auto& [key, moments] : bandMoments) {
        const auto level = static_cast<std::size_t>(key >> 32);
        const auto source = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        if (level >= levels) continue;
        auto& [bestSource, bestMoments] = best[level];
        // The map's order is unspecified; the tie rule keeps the result independent of it.
        if (moments > bestMoments || (moments == bestMoments && source < bestSource)) {
            bestSource = source;
            bestMoments = moments;
        }
    }
    column.bands.clear();
    for (const auto& [source, moments] : best) {
        // Winners 2, 2, 5 from the bottom up become the runs (2, 2) and (5, 1).
        if (!column.bands.empty() && column.bands.back().first == source) {
            ++column.bands.back().second;
        } else {
            column.bands.emplace_back(source, 1);
        }
    }
}

void ChartSlices::settleTop(ChartColumn& column) const {
    bool found = false;
    TopTally best;
    for (const auto& [function, tally] : topMoments) {
        if (!found || tally.moments > best.moments ||
            (tally.moments == best.moments && function < column.topFunction)) {
            found = true;
            best = tally;
            column.topFunction = function;
        }
    }
    column.firstLine = best.firstLine;
    column.lastLine = best.lastLine;
}

}  // namespace qxoverview
