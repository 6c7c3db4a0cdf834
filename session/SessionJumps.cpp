// The jumps of the time-travel mode: gotoTargets and goto, restartFrame and
// restart. Each is answered, then the replay stands at its moment.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/TextCase.h"
#include "replay/timeline/TimestampText.h"
#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;
using orvreplay::Moment;

namespace {

// At most this many targets for one line, the ones nearest the position.
constexpr std::size_t kMaxGotoTargets = 1000;

std::string upperFileName(const std::string& path) {
    return textutil::upperCopy(std::filesystem::path(path).filename().string());
}

// The executions to offer, in timeline order: a window of the nearest ones
// around the first execution after the position, that one first.
std::vector<std::size_t> chooseTargets(const orvreplay::MomentSpan& executions, Moment position) {
    const std::size_t count = executions.size();
    std::size_t first = static_cast<std::size_t>(
        std::upper_bound(executions.begin(), executions.end(), position) - executions.begin());
    if (first == count) first = count - 1;  // none after: the last one at or before
    const std::size_t size = std::min(kMaxGotoTargets, count);
    std::size_t low = first > size / 2 ? first - size / 2 : 0;
    low = std::min(low, count - size);
    std::vector<std::size_t> chosen = {first};
    for (std::size_t i = low; i < low + size; ++i) {
        if (i != first) chosen.push_back(i);
    }
    if (chosen.size() > size) chosen.pop_back();
    return chosen;
}

}  // namespace

json ReplayDebugSession::gotoTargets(const dap::GotoTargetsRequest& r) {
    if (!timeTravel) return travelOnly(r);
    dap::GotoTargetsResponse response(r);
    const auto timeline = eventLoop->loadedTimeline();
    const auto name =
        timeline ? timeline->findName(upperFileName(r.arguments.source.path)) : std::nullopt;
    if (!name) return response;
    const orvreplay::MomentSpan executions = timeline->momentsAtLine(*name, r.arguments.line);
    if (executions.empty()) return response;
    const Moment position =
        atStop([](StopInspector&, const PublishedStop& stop) { return stop.moment; });
    const std::string total = std::to_string(executions.size());
    for (const std::size_t index : chooseTargets(executions, position)) {
        const Moment moment = executions[index];
        dap::GotoTarget target;
        target.id = moment + 1;  // 0 is no id
        target.line = r.arguments.line;
        target.label = std::to_string(index + 1) + " of " + total + " at " +
                       orvreplay::timestampText(timeline->timestamp(moment));
        gotoTargetIds.insert(target.id);
        response.body.targets.push_back(std::move(target));
    }
    return response;
}

json ReplayDebugSession::gotoRequest(const dap::GotoRequest& r) {
    if (!timeTravel) return travelOnly(r);
    const int id = r.arguments.targetId;
    if (gotoTargetIds.count(id) == 0)
        return channel.failedResponse(r, "goto: no goto target has the id " + std::to_string(id));
    return move(r, {orvreplay::ReplayCommand::Kind::Goto, id - 1}, dap::Response(r));
}

json ReplayDebugSession::restartFrame(const dap::RestartFrameRequest& r) {
    if (!timeTravel) return travelOnly(r);
    const int frameId = r.arguments.frameId;
    const std::optional<Moment> restartAt =
        atStop([frameId](StopInspector& inspector, const PublishedStop& stop) {
            return inspector.restartMomentOf(stop, frameId);
        });
    if (!restartAt)
        return channel.failedResponse(
            r, "restartFrame: no stack frame has the id " + std::to_string(frameId));
    if (*restartAt == orvreplay::kBeforeFirstMoment)
        return channel.failedResponse(r,
                                      "restartFrame: the workspace shows no moment of this call");
    return move(r, {orvreplay::ReplayCommand::Kind::RestartFrame, *restartAt}, dap::Response(r));
}

// Back to the start with the editor's breakpoints; another recording,
// execution or workspace in the arguments is loaded first, as a launch
// would. The mode stays on.
json ReplayDebugSession::restart(const dap::RestartRequest& r) {
    if (!timeTravel) return travelOnly(r);
    const json& arguments = r.arguments.arguments;
    if (arguments.is_object() && namesAnotherReplay(arguments)) return relaunch(r, arguments);
    orvreplay::ReplayCommand command{orvreplay::ReplayCommand::Kind::Restart,
                                     orvreplay::kBeforeFirstMoment};
    command.entry = stopOnEntry;
    return move(r, command, dap::Response(r));
}

bool ReplayDebugSession::namesAnotherReplay(const json& arguments) const {
    const auto differs = [&](const char* key, const std::string& current) {
        const auto value = arguments.find(key);
        return value != arguments.end() && value->is_string() &&
               value->get<std::string>() != current;
    };
    const auto directory = arguments.find("ReplayTmpDir");
    const bool otherRecording = directory != arguments.end() && directory->is_string() &&
                                directory->get<std::string>() + "tmp.rpl" != launched->databasePath;
    return otherRecording || differs("replayExecId", launched->executionId) ||
           differs("workspace", workspace);
}

// A launch of the replay the arguments name, which keeps the editor's
// breakpoints and runs at once as after configurationDone; failed when a
// required argument is missing.
json ReplayDebugSession::relaunch(const dap::Request& r, const json& arguments) {
    const auto breakpoints = eventLoop->breakpoints().snapshot();
    dap::Response response(r);
    if (!launchWith(arguments, response)) return response;
    for (const auto& [key, source] : *breakpoints) {
        std::vector<std::pair<int, LineBreakpoint>> lines(source.breakpoints.begin(),
                                                          source.breakpoints.end());
        eventLoop->breakpoints().setBreakpoints(key, source.fileName, source.path, lines);
    }
    eventLoop->start();
    eventLoop->configure({stopOnEntry ? orvreplay::ReplayCommand::Kind::Entry
                                      : orvreplay::ReplayCommand::Kind::Continue,
                          orvreplay::kBeforeFirstMoment});
    return response;
}

}  // namespace debug
}  // namespace brisel
