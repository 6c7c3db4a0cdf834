// Logpoints (time travel): a logpoint never stops the replay; it prints
// every hit over the whole recording at once, as output events: the
// logpoints set before configurationDone right after its response, later
// ones right after the response to the setBreakpoints that set or changed
// them, and never again while the replay runs. The lines are worked out and
// written by the logpoint printer's thread (LogpointPrinter.h); the replay's
// next stop waits for them.

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ClippedText.h"
#include "common/LogRecord.h"
#include "dap/OutputEventText.h"
#include "dap/ProtocolOutput.h"
#include "replay/travel/Logpoints.h"
#include "session/ReplayDebugSession.h"
#include "session/RequestBounds.h"

namespace brisel {
namespace debug {

namespace dap = vscode_debug;

namespace {

// Output events are written this many at a time: thousands of lines reach
// the editor in a few writes, and what waits to be written stays small.
constexpr std::size_t kEventsPerWrite = 256;

bool sameLogpoint(const LineBreakpoint& a, const LineBreakpoint& b) {
    return a.logMessage == b.logMessage && a.condition == b.condition &&
           a.hitCondition == b.hitCondition;
}

// The output event of a logpoint's line, but for its text.
dap::OutputEventText outputLineOf(const QuenxSource& source, int line) {
    dap::OutputEvent event;
    event.body.category = "console";
    event.body.source.name = source.fileName;
    event.body.source.path = source.path;
    event.body.line = line;
    return dap::OutputEventText(event);
}

// Gathers the lines as output events written as text and sends them
// kEventsPerWrite at a time. Used by the printer's thread alone.
class LineWriter {
  public:
    explicit LineWriter(dap::MessageChannel& channel) : channel(channel) {}

    void add(const dap::OutputEventText& line, std::string_view text) {
        afterSeq = &line.afterSeq();
        // A logpoint printing a huge value prints it cut, as a value shown
        // anywhere else is.
        pending.push_back(
            text.size() <= bounds::kValueTextLength
                ? line.beforeSeq(text)
                : line.beforeSeq(textutil::clippedText(text, bounds::kValueTextLength)));
        if (pending.size() == kEventsPerWrite) flush();
    }

    void flush() {
        if (pending.empty()) return;
        channel.sendWrittenEvents(std::move(pending), *afterSeq);
        pending.clear();
    }

  private:
    dap::MessageChannel& channel;
    std::vector<std::string> pending;
    // Every output event has the same text after its seq.
    const std::string* afterSeq = nullptr;
};

}  // namespace

std::vector<ReplayDebugSession::LogpointPlace> ReplayDebugSession::registeredLogpoints() const {
    std::vector<LogpointPlace> places;
    for (const auto& [key, source] : *eventLoop->breakpoints().snapshot()) {
        for (const auto& [line, breakpoint] : source.breakpoints) {
            if (!breakpoint.logMessage.empty()) places.emplace_back(key, line);
        }
    }
    std::sort(places.begin(), places.end());
    return places;
}

std::vector<ReplayDebugSession::LogpointPlace> ReplayDebugSession::changedLogpoints(
    const std::string& key, const QuenxSource& before) const {
    std::vector<LogpointPlace> places;
    const QuenxSource now = eventLoop->breakpoints().getSource(key);
    for (const auto& [line, breakpoint] : now.breakpoints) {
        if (breakpoint.logMessage.empty()) continue;
        const LineBreakpoint* earlier = before.breakpointAt(line);
        if (earlier == nullptr || !sameLogpoint(*earlier, breakpoint))
            places.emplace_back(key, line);
    }
    std::sort(places.begin(), places.end());
    return places;
}

// The request thread takes the breakpoints as they stand; the printer's
// thread waits for the load, finds the hits and writes the lines.
void ReplayDebugSession::printLogpoints(const std::vector<LogpointPlace>& places) {
    if (places.empty() || !eventLoop) return;
    ReplayDebugEventLoop* loop = eventLoop.get();  // outlives the job (stopReplay)
    logpoints.give([loop, places, registered = loop->breakpoints().snapshot(), &channel = channel,
                    &events = events](const std::atomic<bool>& cancelled) {
        const auto hits = loop->loadedBreakpointHits();
        if (!hits || cancelled) return;
        std::vector<orvreplay::Logpoint> batch;
        std::vector<dap::OutputEventText> lines;
        for (const auto& [key, line] : places) {
            const auto entry = registered->find(key);
            if (entry == registered->end()) continue;
            const LineBreakpoint* breakpoint = entry->second.breakpointAt(line);
            const auto name = orvreplay::recordedNameOf(hits->recording(), key, entry->second);
            if (breakpoint == nullptr || !name) continue;
            batch.push_back(orvreplay::Logpoint{*name, line, *breakpoint});
            lines.push_back(outputLineOf(entry->second, line));
        }
        LineWriter writer(channel);
        orvreplay::printLogpoints(
            *hits, batch,
            [&](std::size_t index, const std::string& text) { writer.add(lines[index], text); },
            cancelled);
        writer.flush();
        for (const auto& fault : hits->takeConditionFaults())
            events.conditionFailed(fault, hits->recording());
    });
}

}  // namespace debug
}  // namespace brisel
