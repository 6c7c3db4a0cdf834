// The history of a value (evaluate of history(NAME)) and the data
// breakpoints: dataBreakpointInfo and setDataBreakpoints. Time travel only.

#include <cctype>
#include <string>
#include <utility>

#include "common/ClippedText.h"
#include "replay/travel/BreakpointHits.h"
#include "session/ReplayDebugSession.h"
#include "session/RequestBounds.h"
#include "session/inspect/ChildrenContainerReplay.h"
#include "session/inspect/ValueHistory.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

const char* const kNotRecorded = " is not a recorded variable";
const char* const kUnknownDataId = "No recorded variable has this data id";
// A refusal of the expression language quotes the expression: at most this
// much of it is shown.
constexpr std::size_t kLongestRefusal = 2 * textutil::kQuotedInputLimit;

// "<Variable ID>:<entry>", the entry as the editor named it.
std::string dataIdOf(int variableId, const std::string& entry) {
    // Variable 12 with the entry "total" gives "12:total", which parseDataId splits again.
    return std::to_string(variableId) + ":" + entry;
}

// The Variable ID and entry of a data id; empty when it is not one.
std::optional<std::pair<int, std::string>> parseDataId(const std::string& dataId) {
    // The first colon separates the parts, so the entry may hold colons itself: "12:a:b" gives 12
    // and "a:b".
    const std::size_t colon = dataId.find(':');
    // At most nine digits are accepted, so the largest id is 999999999, which fits a 32-bit int
    // and keeps std::stoi from throwing on overflow.
    if (colon == 0 || colon == std::string::npos || colon > 9) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        // The cast matters because isdigit is undefined for negative char values. Signs and
        // spaces, which stoi would accept, are refused here.
        if (!std::isdigit(static_cast<unsigned char>(dataId[i]))) return std::nullopt;
    }
    return std::make_pair(std::stoi(dataId.substr(0, colon)), dataId.substr(colon + 1));
}

// Why a setDataBreakpoints request is refused whole: too many breakpoints,
// or one of their texts past its bound; empty when neither.
std::string beyondDataBreakpointBounds(const std::vector<dap::DataBreakpoint>& breakpoints) {
    if (breakpoints.size() > bounds::kBreakpointsPerRequest) {
        return "setDataBreakpoints: " + std::to_string(breakpoints.size()) +
               " breakpoints asked for; at most " + std::to_string(bounds::kBreakpointsPerRequest) +
               " are taken in one request";
    }
    for (std::size_t i = 0; i < breakpoints.size(); ++i) {
        const dap::DataBreakpoint& b = breakpoints[i];
        // A data id holds the name dataBreakpointInfo was given.
        const struct {
            const char* name;
            const std::string& text;
            std::size_t limit;
        } texts[] = {{"dataId", b.dataId, bounds::kExpressionLength + 16},
                     {"condition", b.condition, bounds::kRuleTextLength},
                     {"hitCondition", b.hitCondition, bounds::kRuleTextLength}};
        for (const auto& text : texts) {
            if (text.text.size() <= text.limit) continue;
            return bounds::tooLong("setDataBreakpoints",
                                   "arguments.breakpoints[" + std::to_string(i) + "]." + text.name,
                                   text.text.size(), text.limit);
        }
    }
    return "";
}

// Returns -1 for a null value or one without a symbol; callers take any negative id as not
// recorded.
int variableIdOf(const std::shared_ptr<ObjectValue>& value) {
    return value && value->getSymbol() ? value->getSymbol()->getReplayId() : -1;
}

}  // namespace

// The history of the recorded variable, member or element an access path
// names (RecordedTarget.h).
json ReplayDebugSession::evaluateHistory(const dap::EvaluateRequest& r,
                                         const std::string& expression) {
    const auto hits = eventLoop->loadedBreakpointHits();
    const auto timeline = eventLoop->loadedTimeline();
    if (!hits || !timeline)
        return channel.failedResponse(r, "evaluate: the recording is not loaded");
    std::optional<int> frameId;
    if (r.arguments.frameId != 0) frameId = r.arguments.frameId;
    dap::EvaluateResponse response(r);
    // While the index of every variable is still being built, the one of the
    // variable asked for is built here, on its own: far less to read.
    auto changes = eventLoop->builtValueChanges();
    const auto target = atStop([&](StopInspector& inspector, const PublishedStop& stop) {
        if (changes) return inspector.recordedTarget(stop, frameId, expression, *changes);
        return inspector.recordedTarget(stop, frameId, expression, [](int) { return true; });
    });
    if (!target) {
        return channel.failedResponse(
            r, frameId ? "evaluate: no stack frame has the id " + std::to_string(*frameId)
                       : "evaluate: the replay has not stopped in a frame yet");
    }
    // A recording too large to index is said so, not taken for one without
    // the variable.
    if (changes && !changes->limit().empty())
        return channel.failedResponse(r, "evaluate: no history: " + changes->limit());
    if (!target->found()) {
        return channel.failedResponse(
            r, "evaluate: " + textutil::clippedText(target->refusal, kLongestRefusal));
    }
    if (!changes) {
        changes = std::make_shared<const orvreplay::ValueChanges>(timeline, target->variableId);
        if (!changes->limit().empty())
            return channel.failedResponse(r, "evaluate: no history: " + changes->limit());
        if (!changes->recorded(target->variableId)) {
            return channel.failedResponse(
                r,
                "evaluate: " + textutil::clippedText(target->path + kNotRecorded, kLongestRefusal));
        }
    }
    const int variableId = target->variableId;
    auto history = std::make_shared<HistoryContainerReplay>(
        variableId, changes->changesOf(variableId), changes, hits);
    response.body.result = changeCountText(history->size());
    if (history->size() > kElementsListedWhole)
        response.body.indexedVariables = static_cast<int>(history->size());
    response.body.variablesReference =
        atStop([&history](StopInspector& inspector, const PublishedStop&) {
            return inspector.registerContainer(std::move(history));
        });
    return response;
}

json ReplayDebugSession::dataBreakpointInfo(const dap::DataBreakpointInfoRequest& r) {
    if (!timeTravel) return travelOnly(r);
    const auto& arguments = r.arguments;
    if (arguments.name.size() > bounds::kExpressionLength) {
        return channel.failedResponse(
            r, bounds::tooLong("dataBreakpointInfo", "arguments.name", arguments.name.size(),
                               bounds::kExpressionLength));
    }
    const auto changes = eventLoop->loadedValueChanges();
    dap::DataBreakpointInfoResponse response(r);
    if (!changes) {
        response.body.description = textutil::quotedInput(arguments.name) + kNotRecorded;
        return response;
    }
    // A variable the variables view lists, or an access path in a frame.
    std::string entry;
    std::string refusal;
    const int variableId = atStop([&](StopInspector& inspector, const PublishedStop& stop) {
        if (arguments.variablesReference > 0)
            return variableIdOf(
                inspector.listedValue(arguments.variablesReference, arguments.name, entry));
        std::optional<int> frameId;
        if (arguments.frameId != 0) frameId = arguments.frameId;
        const auto target = inspector.recordedTarget(stop, frameId, arguments.name, *changes);
        if (!target) return -1;
        entry = target->path;
        refusal = target->refusal;
        return target->variableId;
    });
    if (!changes->limit().empty()) {
        response.body.description = "no data breakpoints: " + changes->limit();
        return response;
    }
    if (!refusal.empty()) {
        response.body.description = textutil::clippedText(refusal, kLongestRefusal);
        return response;
    }
    if (variableId < 0 || !changes->recorded(variableId)) {
        response.body.description =
            textutil::quotedInput(entry.empty() ? arguments.name : entry) + kNotRecorded;
        return response;
    }
    response.body.dataId = dataIdOf(variableId, entry);
    response.body.description = textutil::quotedInput(entry) + " changes";
    response.body.accessTypes = {"write"};
    return response;
}

// Replaces the set; a breakpoint whose data id names no recorded variable,
// or whose condition or hit condition does not parse, is refused and never
// stops the replay.
json ReplayDebugSession::setDataBreakpoints(const dap::SetDataBreakpointsRequest& r) {
    if (!timeTravel) return travelOnly(r);
    const std::string refused = beyondDataBreakpointBounds(r.arguments.breakpoints);
    if (!refused.empty()) return channel.failedResponse(r, refused);
    const auto changes = eventLoop->loadedValueChanges();
    dap::SetDataBreakpointsResponse response(r);
    orvreplay::DataBreakpointList list;
    for (const auto& requested : r.arguments.breakpoints) {
        orvreplay::DataBreakpoint breakpoint;
        breakpoint.rule.condition = requested.condition;
        breakpoint.rule.hitCondition = requested.hitCondition;
        breakpoint.rule.id = breakpointId("data " + requested.dataId, 0);
        const auto parsed = parseDataId(requested.dataId);
        const bool known = parsed && changes && changes->recorded(parsed->first);
        const std::string problem = orvreplay::BreakpointHits::problemOf(breakpoint.rule);
        dap::Breakpoint answered;
        answered.id = breakpoint.rule.id;
        answered.verified = known && problem.empty();
        if (!answered.verified) {
            answered.reason = "failed";
            answered.message = known ? problem : kUnknownDataId;
            if (changes && !changes->limit().empty())
                answered.message = "no data breakpoints: " + changes->limit();
        } else {
            breakpoint.variableId = parsed->first;
            breakpoint.name = parsed->second;
            list.push_back(std::move(breakpoint));
        }
        response.body.breakpoints.push_back(std::move(answered));
    }
    eventLoop->breakpoints().setDataBreakpoints(std::move(list));
    return response;
}

}  // namespace debug
}  // namespace brisel
