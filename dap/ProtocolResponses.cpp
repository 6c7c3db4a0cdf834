/*
 * Turns response bodies and events into the JSON the editor receives. Each body conversion starts
 * from an empty object, so a body with nothing to say becomes {} rather than null. Members the
 * editor must see are written even when false, 0 or empty, while the rest are left out when they
 * hold their "not given" value. Event conversions write the Event members first and then attach
 * the body, whose own conversion is chosen by its type.
 */
#include "dap/ProtocolResponses.h"

#include "dap/JsonMapping.h"

namespace vscode_debug {

// Unsupported features are written as false rather than left out, so the answer states every flag
// of the record.
void to_json(nlohmann::json& j, const Capabilities& c) {
    j = nlohmann::json::object();
    writeAlways(j, "supportsConfigurationDoneRequest", c.supportsConfigurationDoneRequest);
    writeAlways(j, "supportsFunctionBreakpoints", c.supportsFunctionBreakpoints);
    writeAlways(j, "supportsConditionalBreakpoints", c.supportsConditionalBreakpoints);
    writeAlways(j, "supportsHitConditionalBreakpoints", c.supportsHitConditionalBreakpoints);
    writeAlways(j, "supportsEvaluateForHovers", c.supportsEvaluateForHovers);
    writeAlways(j, "supportsStepBack", c.supportsStepBack);
    writeAlways(j, "supportsSetVariable", c.supportsSetVariable);
    writeAlways(j, "supportsRestartFrame", c.supportsRestartFrame);
    writeAlways(j, "supportsGotoTargetsRequest", c.supportsGotoTargetsRequest);
    writeAlways(j, "supportsStepInTargetsRequest", c.supportsStepInTargetsRequest);
    writeAlways(j, "supportsCompletionsRequest", c.supportsCompletionsRequest);
    writeAlways(j, "supportsModulesRequest", c.supportsModulesRequest);
    writeAlways(j, "supportsRestartRequest", c.supportsRestartRequest);
    writeAlways(j, "supportsExceptionOptions", c.supportsExceptionOptions);
    writeAlways(j, "supportsValueFormattingOptions", c.supportsValueFormattingOptions);
    writeAlways(j, "supportsExceptionInfoRequest", c.supportsExceptionInfoRequest);
    // The protocol spells this key without an s after "support", so it must stay that way to be
    // recognised.
    writeAlways(j, "supportTerminateDebuggee", c.supportTerminateDebuggee);
    writeAlways(j, "supportsDelayedStackTraceLoading", c.supportsDelayedStackTraceLoading);
    writeAlways(j, "supportsLoadedSourcesRequest", c.supportsLoadedSourcesRequest);
}

void to_json(nlohmann::json& j, const ThreadsResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "threads", b.threads);
}

// The protocol reads a missing allThreadsContinued as true, so false has to be written out.
void to_json(nlohmann::json& j, const ContinueResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "allThreadsContinued", b.allThreadsContinued);
}

void to_json(nlohmann::json& j, const SetBreakpointsResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "breakpoints", b.breakpoints);
}

void to_json(nlohmann::json& j, const DataBreakpointInfoResponseBody& b) {
    j = nlohmann::json::object();
    // The key is present either way; null is how the protocol says that no data breakpoint is
    // possible. Both branches are json values because the conditional needs one common type.
    j["dataId"] = b.dataId.empty() ? nlohmann::json() : nlohmann::json(b.dataId);
    writeAlways(j, "description", b.description);
    writeIf(j, "accessTypes", b.accessTypes, !b.accessTypes.empty());
    writeAlways(j, "canPersist", b.canPersist);
}

void to_json(nlohmann::json& j, const SetDataBreakpointsResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "breakpoints", b.breakpoints);
}

void to_json(nlohmann::json& j, const StackTraceResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "stackFrames", b.stackFrames);
    // Always written: 0 says the stack is empty, not that its depth is unknown.
    writeAlways(j, "totalFrames", b.totalFrames);
}

void to_json(nlohmann::json& j, const ScopesResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "scopes", b.scopes);
}

void to_json(nlohmann::json& j, const VariablesResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "variables", b.variables);
}

void to_json(nlohmann::json& j, const EvaluateResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "result", b.result);
    writeIf(j, "type", b.type, !b.type.empty());
    // The hint is judged by its kind alone: with an empty kind it is dropped whole.
    writeIf(j, "presentationHint", b.presentationHint, !b.presentationHint.kind.empty());
    // 0 is a real answer, a result without children, and must be written; a negative value leaves
    // the member out. With a reference of 0 and both counts at 0, just variablesReference appears.
    writeIf(j, "variablesReference", b.variablesReference, b.variablesReference >= 0);
    writeIf(j, "namedVariables", b.namedVariables, b.namedVariables > 0);
    writeIf(j, "indexedVariables", b.indexedVariables, b.indexedVariables > 0);
}

void to_json(nlohmann::json& j, const LoadedSourcesResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "sources", b.sources);
}

void to_json(nlohmann::json& j, const CompletionsResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "targets", b.targets);
}

void to_json(nlohmann::json& j, const ProgressStartEventBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "progressId", b.progressId);
    writeAlways(j, "title", b.title);
    writeAlways(j, "cancellable", b.cancellable);
    // 0 percent is a valid start, so the test is for 0 or more; the default of -1 leaves the
    // member out.
    writeIf(j, "percentage", b.percentage, b.percentage >= 0);
}

// The cast selects the Event conversion; passing e itself would call this function again without
// end. That conversion also resets j, so body comes after it. The other event conversions here
// follow the same pattern.
void to_json(nlohmann::json& j, const ProgressStartEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

// Carries no title, since the protocol ties an update to its start event through progressId.
void to_json(nlohmann::json& j, const ProgressUpdateEventBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "progressId", b.progressId);
    writeIf(j, "percentage", b.percentage, b.percentage >= 0);
}

void to_json(nlohmann::json& j, const ProgressUpdateEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

void to_json(nlohmann::json& j, const ProgressEndEventBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "progressId", b.progressId);
}

void to_json(nlohmann::json& j, const ProgressEndEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

void to_json(nlohmann::json& j, const StoppedEventBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "reason", b.reason);
    writeIf(j, "description", b.description, !b.description.empty());
    // A threadId of 0 or below counts as not given and is left out.
    writeIf(j, "threadId", b.threadId, b.threadId > 0);
    writeIf(j, "text", b.text, !b.text.empty());
    writeAlways(j, "allThreadsStopped", b.allThreadsStopped);
    writeIf(j, "hitBreakpointIds", b.hitBreakpointIds, !b.hitBreakpointIds.empty());
}

void to_json(nlohmann::json& j, const StoppedEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

void to_json(nlohmann::json& j, const GotoTargetsResponseBody& b) {
    j = nlohmann::json::object();
    writeAlways(j, "targets", b.targets);
}

void to_json(nlohmann::json& j, const CapabilitiesEventBody& b) {
    j = nlohmann::json::object();
    // Made an object up front so that an empty list of changes is written as {} and not as null.
    nlohmann::json capabilities = nlohmann::json::object();
    // The entry {"supportsStepBack", true} becomes "supportsStepBack": true. If a name is listed
    // twice, the later value wins.
    for (const auto& [name, value] : b.capabilities) capabilities[name] = value;
    // Goes inside the capabilities object next to the flags, not beside it in the body.
    writeIf(capabilities, "completionTriggerCharacters", b.completionTriggerCharacters,
            !b.completionTriggerCharacters.empty());
    writeAlways(j, "capabilities", capabilities);
}

void to_json(nlohmann::json& j, const CapabilitiesEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

}  // namespace vscode_debug
