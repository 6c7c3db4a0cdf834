/*
 * Follows a call stack from moment to moment and turns it into chart bands, call counts and the
 * moments each function spent on the stack. enter() takes the moments in order, settleBands()
 * books open bands midway, and finish() closes what is left.
 */
#include "overview/CallStackWalk.h"

namespace qxoverview {

std::int64_t CallStackWalk::enter(std::int64_t m, std::uint32_t function, std::uint32_t source,
                                  int level) {
    while (!frames.empty() && frames.back().level > level) pop(m);
    // The same function at the same level continues its frame; a different one replaces it.
    const bool atLevel = !frames.empty() && frames.back().level == level;
    if (!atLevel || frames.back().function != function) {
        if (atLevel) pop(m);
        push(m, function, source, level);
    }
    return static_cast<std::int64_t>(frames.size());
}

void CallStackWalk::push(std::int64_t m, std::uint32_t function, std::uint32_t source, int level) {
    growTo(function);
    // Only the outermost activation starts the clock: entered at 10 and 15 and left at 20 and 30,
    // a function gets 20 moments but two calls.
    if (onStack[function]++ == 0) onStackSince[function] = m;
    ++callCount[function];
    frames.push_back(Frame{level, function, source, m});
}

void CallStackWalk::pop(std::int64_t m) {
    const Frame frame = frames.back();
    frames.pop_back();
    // After the pop, the size equals the level index of the removed frame.
    chart.addBand(frames.size(), frame.source, m - frame.bandFrom);
    if (--onStack[frame.function] == 0)
        totalMoments[frame.function] += m - onStackSince[frame.function];
}

void CallStackWalk::settleBands(std::int64_t m) {
    const std::size_t levels = std::min(frames.size(), static_cast<std::size_t>(kChartBandLevels));
    for (std::size_t level = 0; level < levels; ++level) {
        Frame& frame = frames[level];
        chart.addBand(level, frame.source, m - frame.bandFrom);
        // Moving the start forward prevents double counting: a band from 10 settled at 25 and
        // popped at 30 adds 15, then 5.
        frame.bandFrom = m;
    }
}

void CallStackWalk::finish(std::int64_t m) {
    while (!frames.empty()) pop(m);
}

void CallStackWalk::growTo(std::uint32_t function) {
    if (function < onStack.size()) return;
    const std::size_t size = static_cast<std::size_t>(function) + 1;
    onStack.resize(size, 0);
    onStackSince.resize(size, 0);
    totalMoments.resize(size, 0);
    callCount.resize(size, 0);
}

}  // namespace qxoverview
