// scopes, variables and evaluate.

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

void ReplayDebugSession::onScope(std::string request) {
    answerRequest("scopes", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::ScopesRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedScopes(typed);
    });
}

void ReplayDebugSession::onVariables(std::string request) {
    answerRequest("variables", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::VariablesRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedVariables(typed);
    });
}

void ReplayDebugSession::onEvaluate(std::string request) {
    answerRequest("evaluate", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::EvaluateRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedEvaluate(typed);
    });
}

json ReplayDebugSession::answerLaunchedScopes(const dap::ScopesRequest& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedVariables(const dap::VariablesRequest& r) {
    return replayUnavailableResponse(r);
}

json ReplayDebugSession::answerLaunchedEvaluate(const dap::EvaluateRequest& r) {
    return replayUnavailableResponse(r);
}

}  // namespace debug
}  // namespace brisel
