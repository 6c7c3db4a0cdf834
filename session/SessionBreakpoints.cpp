// setBreakpoints and setExceptionBreakpoints.

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/TextCase.h"
#include "replay/travel/BreakpointHits.h"
#include "replay/travel/StopSearch.h"
#include "session/ReplayDebugSession.h"
#include "session/RequestBounds.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

const char* const kMisformedSourceText = "SetBreakpoints: property 'source' is empty or misformed";
const char* const kNeverRanText = "The recording never ran this line";

// Any existing entry passes, a directory included; the status is asked
// without raising errors.
bool pathExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

// Why the breakpoints of a request are refused whole: one of their texts is
// past its bound; empty when none is.
std::string textBeyondBound(const std::vector<dap::SourceBreakpoint>& breakpoints) {
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
        const dap::SourceBreakpoint& b = breakpoints[i];
        const std::pair<const char*, const std::string*> texts[] = {
            {"condition", &b.condition},
            {"hitCondition", &b.hitCondition},
            {"logMessage", &b.logMessage}};
        for (const auto& [name, text] : texts) {
            if (text->size() <= bounds::kRuleTextLength) continue;
            return bounds::tooLong("setBreakpoints",
                                   "arguments.breakpoints[" + std::to_string(i) + "]." + name,
                                   text->size(), bounds::kRuleTextLength);
        }
    }
    return "";
}

}  // namespace

// The replay has no exception breakpoints; the filters are not read.
json ReplayDebugSession::setExceptionBreakpoints(const dap::Request& r) { return dap::Response(r); }

// Without time travel every requested line is answered verified; the
// replay consults the breakpoints live, and a line the recording never ran
// never stops it. With time travel each breakpoint has an id, the same for
// the same line of the same file, and is verified only where the recording
// ran that line of that file.
json ReplayDebugSession::setBreakpoints(const dap::SetBreakpointsRequest& r) {
    dap::SetBreakpointsResponse response(r);
    const std::string& path = r.arguments.source.path;
    if (!pathExists(path)) {
        dap::PrepareErrorResponse(response, dap::kRequestErrorId, kMisformedSourceText);
        json failed = response;
        failed["body"]["error"] = {{"id", dap::kRequestErrorId}, {"format", kMisformedSourceText}};
        return failed;
    }
    const std::filesystem::path file(path);
    const std::string key = textutil::upperCopy(file.stem().string());
    const std::string refused = beyondBreakpointBounds(key, r.arguments.breakpoints);
    if (!refused.empty()) return channel.failedResponse(r, refused);
    std::vector<std::pair<int, LineBreakpoint>> lines;
    for (const auto& requested : r.arguments.breakpoints) {
        LineBreakpoint breakpoint;
        breakpoint.condition = requested.condition;
        breakpoint.hitCondition = requested.hitCondition;
        breakpoint.logMessage = requested.logMessage;
        if (timeTravel) breakpoint.id = breakpointId(path, requested.line);
        lines.emplace_back(requested.line, std::move(breakpoint));
    }
    const QuenxSource before = eventLoop->breakpoints().getSource(key);
    eventLoop->breakpoints().setBreakpoints(key, file.filename().string(), path, lines);
    const RanLines ran = timeTravel ? ranLinesOf(key) : RanLines{};
    for (const auto& [line, breakpoint] : lines) {
        dap::Breakpoint answered;
        answered.id = breakpoint.id;
        answered.line = line;
        // With time travel a condition or hit condition that does not parse
        // is refused, saying what is wrong and where.
        const std::string problem =
            timeTravel ? orvreplay::BreakpointHits::problemOf(breakpoint) : "";
        answered.verified = problem.empty() && (!timeTravel || ran.includes(line));
        if (!answered.verified) {
            answered.reason = "failed";
            answered.message = problem.empty() ? kNeverRanText : problem;
        }
        response.body.breakpoints.push_back(std::move(answered));
    }
    // The logpoints this request set or changed print right after its answer.
    if (timeTravel && logpointsPrinted) logpointsPending = changedLogpoints(key, before);
    return response;
}

void ReplayDebugSession::afterSetBreakpoints() {
    const std::vector<LogpointPlace> places = std::move(logpointsPending);
    logpointsPending.clear();
    printLogpoints(places);
}

// A request's breakpoints are counted alone and with those the other
// sources keep, and each of their texts is measured.
std::string ReplayDebugSession::beyondBreakpointBounds(
    const std::string& key, const std::vector<dap::SourceBreakpoint>& breakpoints) const {
    const std::size_t asked = breakpoints.size();
    if (asked > bounds::kBreakpointsPerRequest) {
        return "setBreakpoints: " + std::to_string(asked) + " breakpoints asked for; at most " +
               std::to_string(bounds::kBreakpointsPerRequest) + " are taken in one request";
    }
    std::size_t kept = 0;
    for (const auto& [otherKey, source] : *eventLoop->breakpoints().snapshot()) {
        if (otherKey != key) kept += source.breakpoints.size();
    }
    if (kept + asked > bounds::kBreakpointsInAll) {
        return "setBreakpoints: " + std::to_string(asked) + " breakpoints asked for beside the " +
               std::to_string(kept) + " of other sources; at most " +
               std::to_string(bounds::kBreakpointsInAll) + " are kept in all";
    }
    return textBeyondBound(breakpoints);
}

int ReplayDebugSession::breakpointId(const std::string& path, int line) {
    auto& id = breakpointIds[{path, line}];
    if (id == 0) id = static_cast<int>(breakpointIds.size());
    return id;
}

// The lines of the file registered under the key (by its upper-case name)
// that a moment of the recording runs; looked up once per request, so that
// a request costs one look-up per breakpoint (waits for the recording to
// load).
ReplayDebugSession::RanLines ReplayDebugSession::ranLinesOf(const std::string& key) {
    RanLines ran;
    ran.timeline = eventLoop->loadedTimeline();
    if (!ran.timeline) return ran;
    const auto registered = eventLoop->breakpoints().snapshot();
    const auto entry = registered->find(key);
    if (entry == registered->end()) return ran;
    ran.source = orvreplay::recordedNameOf(*ran.timeline, key, entry->second);
    return ran;
}

bool ReplayDebugSession::RanLines::includes(int line) const {
    return timeline && source && !timeline->momentsAtLine(*source, line).empty();
}

}  // namespace debug
}  // namespace brisel
