#pragma once
// The call stack at each moment of the run, rebuilt as the replay rebuilds
// it: a moment at stack level L ends every frame above L; at L itself it
// continues the frame there when that frame is of the same function, and
// otherwise replaces it; below, it is a call. What the overview learns from
// that: each function's calls and its total moments (a moment counts once
// for a function however often it is on the stack), the depth at each
// moment, and the stack levels each source held, for the chart.

#include <cstdint>
#include <vector>

#include "overview/ChartSlices.h"

namespace qxoverview {

class CallStackWalk {
  public:
    explicit CallStackWalk(ChartSlices& chart) : chart(chart) {}

    // Moment m with `function` (of `source`) on top at `level`; returns the
    // frames on the stack.
    std::int64_t enter(std::int64_t m, std::uint32_t function, std::uint32_t source, int level);
    // The chart's column closes before moment m: each frame's moments so far
    // go to its bands.
    void settleBands(std::int64_t m);
    // The run ended before moment m: what the frames still on the stack held.
    void finish(std::int64_t m);

    // Per function index; sized to the highest index met.
    const std::vector<std::int64_t>& totals() const { return totalMoments; }
    const std::vector<std::int64_t>& calls() const { return callCount; }

  private:
    struct Frame {
        int level;
        std::uint32_t function;
        std::uint32_t source;
        std::int64_t bandFrom;  // first moment not yet given to the chart's bands
    };
    void push(std::int64_t m, std::uint32_t function, std::uint32_t source, int level);
    void pop(std::int64_t m);
    void growTo(std::uint32_t function);

    ChartSlices& chart;
    std::vector<Frame> frames;  // bottom first, levels strictly rising
    // Per function: how many of its frames are on the stack, and since when
    // it has been on the stack at all (valid while the count is above 0).
    std::vector<std::uint32_t> onStack;
    std::vector<std::int64_t> onStackSince;
    std::vector<std::int64_t> totalMoments;
    std::vector<std::int64_t> callCount;
};

}  // namespace qxoverview
