#pragma once
// What logpoints print: every hit of a logpoint over the whole recording at
// once, in timeline order, each as "[<time>] <message>\n" with every
// {expression} in the message replaced by its value at that moment
// (LogMessage.h). At most kLogpointLines lines per logpoint, then one line
// saying how many hits were not shown.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "replay/conditions/LogMessage.h"
#include "replay/timeline/Timeline.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/QuenxSource.h"

namespace orvreplay {

constexpr std::size_t kLogpointLines = 10000;

// A moment's time as the log lines show it: an integer TIMESTAMP is
// milliseconds since the epoch, shown as UTC HH:MM:SS.mmm; any other as its
// text.
std::string timeText(const Timestamp& timestamp);

// One logpoint of a batch: the recorded source and line, and what the
// editor asked of it.
struct Logpoint {
    NameId source = 0;
    int line = 0;
    brisel::debug::LineBreakpoint breakpoint;
};

// Prints a batch of logpoints: the lines of all of them merged in timeline
// order, then the lines saying how many hits were not shown. emit gets the
// index of the logpoint in the batch and the text, newline included. The
// hits come from the line index (and the conditions' evaluations); the
// fields read a state of the logpoint's source alone, walked over that
// source's moments, so a batch costs the moments of its sources, not of the
// recording. Ends early, printing no more, once cancel is set.
void printLogpoints(BreakpointHits& hits, const std::vector<Logpoint>& batch,
                    const std::function<void(std::size_t, const std::string&)>& emit,
                    const std::atomic<bool>& cancel);

}  // namespace orvreplay
