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
    for (const auto& [line, breakpoint] : lines) {
        dap::Breakpoint answered;
        answered.id = breakpoint.id;
        answered.line = line;
        // With time travel a condition or hit condition that does not parse
        // is refused, saying what is wrong and where.
        const std::string problem =
            timeTravel ? orvreplay::BreakpointHits::problemOf(breakpoint) : "";
        answered.verified = problem.empty() && (!timeTravel || recordingRan(key, line));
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

int ReplayDebugSession::breakpointId(const std::string& path, int line) {
    auto& id = breakpointIds[{path, line}];
    if (id == 0) id = static_cast<int>(breakpointIds.size());
    return id;
}

// Whether a moment of the recording hits the line: the file registered
// under the key, by its upper-case name (waits for the recording to load).
bool ReplayDebugSession::recordingRan(const std::string& key, int line) {
    const auto timeline = eventLoop->loadedTimeline();
    if (!timeline) return false;
    const QuenxSource source = eventLoop->breakpoints().getSource(key);
    const std::string recordedName = textutil::upperCopy(source.fileName);
    if (orvreplay::sourceStem(recordedName) != key) return false;
    const auto name = timeline->findName(recordedName);
    return name && !timeline->momentsAtLine(*name, line).empty();
}

}  // namespace debug
}  // namespace brisel
