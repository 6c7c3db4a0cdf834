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
json ReplayDebugSession::continueRequest(const dap::ContinueRequest& r) {
    eventLoop->post(ReplayDebugEventLoop::Command::Continue);
    dap::ContinueResponse response(r);
    response.body.allThreadsContinued = false;
    return response;
}

json ReplayDebugSession::next(const dap::NextRequest& r) {
    eventLoop->post(ReplayDebugEventLoop::Command::Next);
    return dap::NextResponse(r);
}

json ReplayDebugSession::stepIn(const dap::StepInRequest& r) {
    eventLoop->post(ReplayDebugEventLoop::Command::StepIn);
    return dap::StepInResponse(r);
}

// Runs until the first moment below the level of the stop, reported as a step.
json ReplayDebugSession::stepOut(const dap::Request& r) {
    eventLoop->post(ReplayDebugEventLoop::Command::StepOut);
    return dap::Response(r);
}

// Answered at once: a running replay stops at the next moment the workspace
// can show; a replay that is stopped, not started or ended stays as it is.
json ReplayDebugSession::pause(const dap::Request& r) {
    eventLoop->pause();
    return dap::Response(r);
}

json ReplayDebugSession::stackTrace(const dap::StackTraceRequest& r) {
    dap::StackTraceResponse response(r);
    const auto state = eventLoop->lockState();
    response.body = stackPage(inspector->frames(eventLoop->publishedStop()), r.arguments.startFrame,
                              r.arguments.levels);
    return response;
}

}  // namespace debug
}  // namespace brisel
