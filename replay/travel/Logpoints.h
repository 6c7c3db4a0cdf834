#pragma once
// What logpoints print: every hit of a logpoint over the whole recording at
// once, in timeline order, each as "[<time>] <message>\n" with every {name}
// in the message replaced by the name's value at that moment as a watch
// shows it ({{ and }} are literal braces). At most kLogpointLines lines per
// logpoint, then one line saying how many hits were not shown.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/timeline/Timeline.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/QuenxSource.h"

namespace orvreplay {

constexpr std::size_t kLogpointLines = 10000;

// A logpoint's message: literal text and the names whose values replace
// their {name}. A '{' without its '}' is literal text.
class LogMessage {
  public:
    static LogMessage parse(std::string_view text);
    bool readsNames() const;
    // The message with each name's value as `watch` gives it.
    template <typename Watch>
    std::string format(const Watch& watch) const {
        std::string out;
        for (const Part& part : parts) out += part.isName ? watch(part.text).text : part.text;
        return out;
    }

  private:
    struct Part {
        bool isName = false;
        std::string text;  // literal text, or the name as a watch names it
    };
    std::vector<Part> parts;
};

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
// index of the logpoint in the batch and the text, newline included.
void printLogpoints(BreakpointHits& hits, const std::vector<Logpoint>& batch,
                    const std::function<void(std::size_t, const std::string&)>& emit);

}  // namespace orvreplay
