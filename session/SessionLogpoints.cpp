// Logpoints (time travel): a logpoint never stops the replay; it prints
// every hit over the whole recording at once, as output events: the
// logpoints set before configurationDone right after its response, later
// ones right after the response to the setBreakpoints that set or changed
// them, and never again while the replay runs. The lines are worked out and
// written by the logpoint printer's thread (LogpointPrinter.h); the replay's
// next stop waits for them.

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "common/ClippedText.h"
#include "common/LogRecord.h"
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
        std::vector<dap::Source> sources;
        for (const auto& [key, line] : places) {
            const auto entry = registered->find(key);
            if (entry == registered->end()) continue;
            const LineBreakpoint* breakpoint = entry->second.breakpointAt(line);
            const auto name = orvreplay::recordedNameOf(hits->recording(), key, entry->second);
            if (breakpoint == nullptr || !name) continue;
            batch.push_back(orvreplay::Logpoint{*name, line, *breakpoint});
            dap::Source source;
            source.name = entry->second.fileName;
            source.path = entry->second.path;
            sources.push_back(std::move(source));
        }
        std::vector<nlohmann::json> pending;
        const auto write = [&] {
            if (!pending.empty()) channel.sendAll(std::move(pending));
            pending.clear();
        };
        orvreplay::printLogpoints(
            *hits, batch,
            [&](std::size_t index, const std::string& text) {
                dap::OutputEvent event;
                event.seq = channel.nextSequenceNumber();
                event.body.category = "console";
                // A logpoint printing a huge value prints it cut.
                event.body.output = textutil::clippedText(text, bounds::kValueTextLength);
                event.body.source = sources[index];
                event.body.line = batch[index].line;
                pending.emplace_back(event);
                if (pending.size() == kEventsPerWrite) write();
            },
            cancelled);
        write();
        for (const auto& fault : hits->takeConditionFaults())
            events.conditionFailed(fault, hits->recording());
    });
}

}  // namespace debug
}  // namespace brisel
