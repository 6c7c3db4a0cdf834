// scopes, variables and evaluate, and the factories that turn values into
// protocol variables while containers expand. Every handler reads frames,
// symbols and registries under the replay's state mutex and lets it go
// before the response is written.

#include <string>
#include <utility>

#include "session/ReplayDebugSession.h"
#include "symbols/EvaluateContainerReplay.h"
#include "symbols/PropertyContainerReplay.h"
#include "symbols/ScopeContainerReplay.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

// The editor's way of saying "nothing to expand".
constexpr int kNoVariablesReference = -1;
const char* const kWatchContext = "watch";
const char* const kObjectNameSuffix = "(O)";

// An empty array has nothing to expand; an object always has its view.
bool isExpandable(const ObjectValue& value) {
    return (value.isArray() && value.getChildCount() > 0) || value.isObject();
}

}  // namespace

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

// The current frame's scopes were prepared when the replay reported the
// moment, so asking twice gives the same references; any other frame gets
// its scopes listed afresh.
json ReplayDebugSession::answerLaunchedScopes(const dap::ScopesRequest& r) {
    const int frameId = r.arguments.frameId;
    dap::ScopesResponse response(r);
    {
        const auto state = eventLoop->lockState();
        const auto frame = frameRegistry.get(frameId);
        if (!frame) {
            return failedResponse(r,
                                  "scopes: no stack frame has the id " + std::to_string(frameId));
        }
        if (frameId == currentFrameId) {
            response.body.scopes = eventLoop->getTopScopes();
        } else {
            response.body.scopes = listFrameScopes(frame, scopeVisibility(), variableRegistry);
        }
    }
    return response;
}

json ReplayDebugSession::answerLaunchedVariables(const dap::VariablesRequest& r) {
    const int reference = r.arguments.variablesReference;
    if (reference == kNoVariablesReference) return json();  // no answer at all
    dap::VariablesResponse response(r);
    {
        const auto state = eventLoop->lockState();
        const auto container = variableRegistry.get(reference);
        if (!container) {
            return failedResponse(r, "variables: no variables are listed under the reference " +
                                         std::to_string(reference));
        }
        container->expand(*this);
        response.body.variables = container->getVariables();
    }
    return response;
}

json ReplayDebugSession::answerLaunchedEvaluate(const dap::EvaluateRequest& r) {
    dap::EvaluateResponse response(r);
    response.body.result.clear();
    response.body.variablesReference = kNoVariablesReference;
    {
        const auto state = eventLoop->lockState();
        if (r.arguments.context == kWatchContext) {
            if (!eventLoop->getWatchExpressionValue(response.body, r.arguments.expression))
                return failedResponse(r, "evaluate: the replay has not stopped in a frame yet");
        } else {
            evaluateInFrame(response.body, r.arguments.frameId, r.arguments.expression);
        }
    }
    response.seq = getNextSequenceNumber();
    return response;
}

// A frame id that names no frame leaves the body as it starts: empty result,
// nothing to expand.
void ReplayDebugSession::evaluateInFrame(dap::EvaluateResponseBody& body, int frameId,
                                         const std::string& expression) {
    const auto frame = frameRegistry.get(frameId);
    if (!frame) return;
    const std::shared_ptr<ObjectValue> value = frame->getExpressionValue(expression);
    body.variablesReference = 0;
    if (isExpandable(*value)) {
        body.variablesReference = variableRegistry.create(
            std::make_shared<EvaluateContainerReplay>(value->getName(), value, frame));
    }
    body.result = value->getValueForUI();
}

ScopeVisibility ReplayDebugSession::scopeVisibility() const {
    ScopeVisibility visibility;
    visibility.statics = environmentInfo.debug_showStatics;
    visibility.privates = environmentInfo.debug_showPrivates;
    visibility.publics = environmentInfo.debug_showPublic;
    return visibility;
}

dap::Variable ReplayDebugSession::createVariable(ObjectValue value) {
    dap::Variable variable(value.getName(), value.getValueForUI(), 0);
    variable.type = value.getTypeForUI();
    return variable;
}

dap::Variable ReplayDebugSession::createArrayVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    const int reference = variableRegistry.create(
        std::make_shared<PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return dap::Variable(std::move(name), "array", reference);
}

dap::Variable ReplayDebugSession::createObjetVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    const int reference = variableRegistry.create(
        std::make_shared<PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return dap::Variable(name + kObjectNameSuffix, "object", reference);
}

}  // namespace debug
}  // namespace brisel
