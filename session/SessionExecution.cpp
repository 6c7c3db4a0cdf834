// continue, next, stepIn, stepOut, pause and stackTrace.

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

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
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedNext(const dap::NextRequest& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedStepIn(const dap::StepInRequest& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedStepOut(const dap::Request& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedPause(const dap::Request& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedStackTrace(const dap::StackTraceRequest& r) {
    return replayUnavailableResponse(r);
}

}  // namespace debug
}  // namespace brisel
