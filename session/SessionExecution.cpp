// continue, next, stepIn, stepOut, pause and stackTrace.

#include <algorithm>
#include <utility>

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

// The page of the whole stack (top followed by callers) that startFrame and
// levels select; totalFrames is the depth of the whole stack whatever the page.
dap::StackTraceResponseBody stackPage(const std::vector<dap::StackFrame>& stack, int startFrame,
                                      int levels) {
    dap::StackTraceResponseBody page;
    const std::size_t depth = stack.size();
    page.totalFrames = static_cast<int>(depth);
    const std::size_t first = std::min(static_cast<std::size_t>(startFrame), depth);
    const std::size_t left = depth - first;
    const std::size_t count = levels == 0 ? left : std::min(static_cast<std::size_t>(levels), left);
    page.stackFrames.assign(stack.begin() + static_cast<std::ptrdiff_t>(first),
                            stack.begin() + static_cast<std::ptrdiff_t>(first + count));
    return page;
}

}  // namespace

// The commands are queued for the replay thread and answered at once; the
// stop they lead to comes later as a stopped event.
json ReplayDebugSession::move(const dap::Request& request, orvreplay::ReplayCommand::Kind kind,
                              json response) {
    return move(request, orvreplay::ReplayCommand{kind, orvreplay::kBeforeFirstMoment},
                std::move(response));
}

json ReplayDebugSession::move(const dap::Request& request, const orvreplay::ReplayCommand& command,
                              json response) {
    if (timeTravel) {
        if (eventLoop->hasEnded())
            return channel.failedResponse(request, request.command + ": the replay has ended");
        // What the editor holds of this stop goes stale as the replay moves.
        atStop([](StopInspector& inspector, const PublishedStop&) { inspector.replayMoves(); });
    }
    eventLoop->post(command);
    return response;
}

json ReplayDebugSession::travelOnly(const dap::Request& request) {
    return channel.failedResponse(request, request.command + ": not supported");
}

json ReplayDebugSession::continueRequest(const dap::ContinueRequest& r) {
    dap::ContinueResponse response(r);
    response.body.allThreadsContinued = false;
    return move(r, orvreplay::ReplayCommand::Kind::Continue, response);
}

json ReplayDebugSession::next(const dap::NextRequest& r) {
    return move(r, orvreplay::ReplayCommand::Kind::Next, dap::NextResponse(r));
}

json ReplayDebugSession::stepIn(const dap::StepInRequest& r) {
    return move(r, orvreplay::ReplayCommand::Kind::StepIn, dap::StepInResponse(r));
}

// Runs until the first moment below the level of the stop, reported as a step.
json ReplayDebugSession::stepOut(const dap::Request& r) {
    return move(r, orvreplay::ReplayCommand::Kind::StepOut, dap::Response(r));
}

json ReplayDebugSession::stepBack(const dap::Request& r) {
    if (!timeTravel) return travelOnly(r);
    return move(r, orvreplay::ReplayCommand::Kind::StepBack, dap::Response(r));
}

json ReplayDebugSession::reverseContinue(const dap::Request& r) {
    if (!timeTravel) return travelOnly(r);
    return move(r, orvreplay::ReplayCommand::Kind::ReverseContinue, dap::Response(r));
}

// Answered at once: a running replay stops at the next moment the workspace
// can show; a replay that is stopped, not started or ended stays as it is.
json ReplayDebugSession::pause(const dap::Request& r) {
    eventLoop->pause();
    return dap::Response(r);
}

// The editor ends the replay: answered, then terminated; the session stays
// until disconnect, and nothing moves any more.
json ReplayDebugSession::terminate(const dap::Request& r) {
    if (!timeTravel) return travelOnly(r);
    terminatedPending = !eventLoop->hasEnded();
    eventLoop->terminate();
    return dap::Response(r);
}

void ReplayDebugSession::afterTerminate() {
    if (!terminatedPending) return;
    terminatedPending = false;
    events.terminated();
}

json ReplayDebugSession::stackTrace(const dap::StackTraceRequest& r) {
    dap::StackTraceResponse response(r);
    response.body = atStop([&](StopInspector& inspector, const PublishedStop& stop) {
        return stackPage(inspector.frames(stop), r.arguments.startFrame, r.arguments.levels);
    });
    return response;
}

}  // namespace debug
}  // namespace brisel
