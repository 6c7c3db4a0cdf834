// continue, next, stepIn, stepOut, pause and stackTrace.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

int threadIdNumber(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value > std::numeric_limits<int>::max() ||
        value < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(value);
}

// The page of the whole stack (top followed by callers) that startFrame and
// levels select; totalFrames is the depth of the whole stack whatever the page.
dap::StackTraceResponseBody stackPage(const std::vector<dap::StackFrame>& top,
                                      const std::vector<dap::StackFrame>& callers, int startFrame,
                                      int levels) {
    dap::StackTraceResponseBody page;
    const std::size_t depth = top.size() + callers.size();
    page.totalFrames = static_cast<int>(depth);
    const std::size_t first = std::min(static_cast<std::size_t>(startFrame), depth);
    const std::size_t left = depth - first;
    const std::size_t count = levels == 0 ? left : std::min(static_cast<std::size_t>(levels), left);
    page.stackFrames.reserve(count);
    for (std::size_t i = first; i < first + count; ++i)
        page.stackFrames.push_back(i < top.size() ? top[i] : callers[i - top.size()]);
    return page;
}

}  // namespace

void ReplayDebugSession::onContinue(std::string request) {
    answerRequest("continue", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::ContinueRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedContinue(typed);
    });
}

void ReplayDebugSession::onNext(std::string request) {
    answerRequest("next", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::NextRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedNext(typed);
    });
}

void ReplayDebugSession::onStepInto(std::string request) {
    answerRequest("stepIn", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::StepInRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedStepIn(typed);
    });
}

void ReplayDebugSession::onStepOut(std::string request) {
    answerRequest("stepOut", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::Request>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedStepOut(typed);
    });
}

void ReplayDebugSession::onPause(std::string request) {
    answerRequest("pause", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::Request>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedPause(typed);
    });
}

void ReplayDebugSession::onStackTrace(std::string request) {
    answerRequest("stackTrace", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::StackTraceRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedStackTrace(typed);
    });
}

json ReplayDebugSession::answerLaunchedContinue(const dap::ContinueRequest& r) {
    eventLoop->UIContinue();
    dap::ContinueResponse response(r);
    response.body.allThreadsContinued = false;
    return response;
}

json ReplayDebugSession::answerLaunchedNext(const dap::NextRequest& r) {
    eventLoop->UIStepOver();
    return dap::NextResponse(r);
}

json ReplayDebugSession::answerLaunchedStepIn(const dap::StepInRequest& r) {
    eventLoop->UIStepInto();
    return dap::StepInResponse(r);
}

// Runs until the first moment below the level of the stop, reported as a step.
json ReplayDebugSession::answerLaunchedStepOut(const dap::Request& r) {
    eventLoop->UIStepOut();
    return dap::Response(r);
}

// Answered at once: a running replay stops at the next moment the workspace
// can show; a replay that is stopped, not started or ended stays as it is.
json ReplayDebugSession::answerLaunchedPause(const dap::Request& r) {
    eventLoop->UIPause();
    return dap::Response(r);
}

// The frames of one stop are numbered over the whole stack, innermost first:
// startFrame names the first frame sent, levels how many (0: all the rest).
// The editor asks for frame 0 alone, then for the next nineteen.
json ReplayDebugSession::answerLaunchedStackTrace(const dap::StackTraceRequest& r) {
    dap::StackTraceResponse response(r);
    const auto state = eventLoop->lockState();
    response.body = stackPage(eventLoop->getTopFrames(), eventLoop->getCallerFrames(),
                              r.arguments.startFrame, r.arguments.levels);
    return response;
}

// The thread id text is read as a decimal number the way strtol reads it;
// a text that holds none, or one outside the int range, leaves the id out.
// The replay has one thread, so a stop always stops all of them.
void ReplayDebugSession::SendStoppedEventEvent(std::string threadId, std::string reason,
                                               std::string text) {
    dap::StoppedEvent event;
    event.seq = getNextSequenceNumber();
    event.body.reason = std::move(reason);
    event.body.threadId = threadIdNumber(threadId);
    event.body.text = std::move(text);
    event.body.allThreadsStopped = true;
    try {
        send(event);
    } catch (...) {
        // Runs on the replay thread: a message that cannot be written is lost,
        // the replay goes on.
    }
}

}  // namespace debug
}  // namespace brisel
