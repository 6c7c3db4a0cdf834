// continue, next, stepIn, stepOut, pause and stackTrace.

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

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

// The editor first asks for the innermost frame alone (start 0, one level),
// then for the rest; the pair selects the list and cuts nothing from it.
json ReplayDebugSession::answerLaunchedStackTrace(const dap::StackTraceRequest& r) {
    dap::StackTraceResponse response(r);
    const bool innermostOnly = r.arguments.startFrame == 0 && r.arguments.levels == 1;
    {
        const auto state = eventLoop->lockState();
        response.body.stackFrames =
            innermostOnly ? eventLoop->getTopFrames() : eventLoop->getCallerFrames();
    }
    response.body.totalFrames = static_cast<int>(response.body.stackFrames.size());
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
