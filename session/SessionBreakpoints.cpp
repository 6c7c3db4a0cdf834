// setBreakpoints and setExceptionBreakpoints.

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

void ReplayDebugSession::onSetBreakPoint(std::string request) {
    answerRequest("setBreakpoints", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::SetBreakpointsRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        return answerLaunchedSetBreakpoints(typed);
    });
}

// The replay has no exception breakpoints; the filters are not read.
void ReplayDebugSession::onSetExceptionBreakpoints(std::string request) {
    answerRequest("setExceptionBreakpoints", request, [this](const json& j) -> json {
        dap::Response response(j.get<dap::Request>());
        response.seq = getNextSequenceNumber();
        return response;
    });
}

json ReplayDebugSession::answerLaunchedSetBreakpoints(const dap::SetBreakpointsRequest& r) {
    return replayUnavailableResponse(r);
}

}  // namespace debug
}  // namespace brisel
