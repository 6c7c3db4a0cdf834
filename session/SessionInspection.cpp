// scopes, variables and evaluate: answered by the inspector from the
// replay's published stop, under the event loop's state lock (atStop), which
// is let go before the response is written.

#include <string>

#include "common/ClippedText.h"
#include "dap/VariableText.h"
#include "dap/WrittenArray.h"
#include "replay/travel/RecordedTarget.h"
#include "session/ReplayDebugSession.h"
#include "session/RequestBounds.h"
#include "session/inspect/ValueHistory.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

// The editor's way of saying "nothing to expand".
constexpr int kNoVariablesReference = -1;
const char* const kWatchContext = "watch";
// The context whose answer may hold a longer value text.
const char* const kClipboardContext = "clipboard";

}  // namespace

json ReplayDebugSession::scopes(const dap::ScopesRequest& r) {
    const int frameId = r.arguments.frameId;
    dap::ScopesResponse response(r);
    auto scopes = atStop([frameId](StopInspector& inspector, const PublishedStop& stop) {
        return inspector.scopes(stop, frameId);
    });
    if (!scopes)
        return channel.failedResponse(
            r, "scopes: no stack frame has the id " + std::to_string(frameId));
    response.body.scopes = std::move(*scopes);
    return response;
}

json ReplayDebugSession::variables(const dap::VariablesRequest& r) {
    // Every reference is answered, -1 (nothing to expand) and unknown ones
    // with a failure naming it: a client must never wait for ever.
    const int reference = r.arguments.variablesReference;
    // With time travel a filter, start and count select a page.
    std::optional<VariablesPage> page;
    if (timeTravel) page = variablesPageOf(r.arguments);
    // Each variable is written as it is made: the listing is never held
    // whole, as variables or as one JSON tree.
    dap::WrittenArray listed;
    std::string text;  // one variable's text, its room kept from one to the next
    const auto write = [&listed, &text](dap::Variable&& variable) {
        // A value longer than its bound is shown cut, saying its whole length.
        textutil::clipInPlace(variable.value, bounds::kValueTextLength);
        text.clear();
        if (dap::appendVariableText(variable, text))
            listed.addText(text);
        else
            listed.add(json(variable));
    };
    const bool known = atStop([&](StopInspector& inspector, const PublishedStop&) {
        return inspector.streamVariables(reference, page, write);
    });
    if (!known) {
        return channel.failedResponse(r, "variables: no variables are listed under the reference " +
                                             std::to_string(reference));
    }
    json response = dap::VariablesResponse(r);
    response["body"]["variables"] = listed.finish();
    return response;
}

// With time travel every context evaluates the expression language in the
// frame the request names (none: the innermost frame of the stop), and a
// failure is answered as such, its message saying what and where. Without
// it, a watch looks a name up in the innermost frame of the stop and any
// other context in the frame the request names (nothing found: an empty
// result).
json ReplayDebugSession::evaluate(const dap::EvaluateRequest& r) {
    const std::string& expression = r.arguments.expression;
    if (expression.size() > bounds::kExpressionLength) {
        return channel.failedResponse(
            r, bounds::tooLong("evaluate", "arguments.expression", expression.size(),
                               bounds::kExpressionLength));
    }
    json response = evaluateAnswer(r);
    // The result longer than its bound is shown cut, saying its whole length.
    const std::size_t limit = r.arguments.context == kClipboardContext
                                  ? bounds::kClipboardTextLength
                                  : bounds::kValueTextLength;
    json* result = response.contains("body") ? &response["body"] : nullptr;
    if (result != nullptr && result->contains("result") && (*result)["result"].is_string())
        textutil::clipInPlace((*result)["result"].get_ref<std::string&>(), limit);
    return response;
}

json ReplayDebugSession::evaluateAnswer(const dap::EvaluateRequest& r) {
    dap::EvaluateResponse response(r);
    response.body.result.clear();
    response.body.variablesReference = kNoVariablesReference;
    if (timeTravel) {
        if (const auto name = orvreplay::historyArgument(r.arguments.expression))
            return evaluateHistory(r, *name);
        std::optional<int> frameId;
        if (r.arguments.frameId != 0) frameId = r.arguments.frameId;
        const auto fault = atStop([&](StopInspector& inspector, const PublishedStop& stop) {
            return inspector.evaluateTravelling(stop, frameId, r.arguments.expression,
                                                response.body);
        });
        if (!fault) {
            return channel.failedResponse(
                r, frameId ? "evaluate: no stack frame has the id " + std::to_string(*frameId)
                           : "evaluate: the replay has not stopped in a frame yet");
        }
        if (!fault->empty()) return channel.failedResponse(r, *fault);
        return response;
    }
    const bool stopped = atStop([&](StopInspector& inspector, const PublishedStop& stop) {
        if (r.arguments.context == kWatchContext)
            return inspector.watch(stop, r.arguments.expression, response.body);
        inspector.evaluateInFrame(r.arguments.frameId, r.arguments.expression, response.body);
        return true;
    });
    if (!stopped)
        return channel.failedResponse(r, "evaluate: the replay has not stopped in a frame yet");
    // Without time travel a plain value's answer carries no reference.
    if (response.body.variablesReference == 0)
        response.body.variablesReference = kNoVariablesReference;
    return response;
}

}  // namespace debug
}  // namespace brisel
