/*
 * Defines what the session sends: a body record per kind of answer, wrapped by ResponseWithBody,
 * and event records that fix their own name on construction. The session fills a body, and
 * converting the outer record to JSON writes the base members before the body. The default values
 * matter, because several of them (-1, 0 or an empty string) make the conversion leave a member
 * out. Commands whose answer has no body use Response itself under an alias.
 */
#pragma once
// Response, body and event records, as the session writes them.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "dap/ProtocolMessages.h"
#include "dap/ProtocolTypes.h"

namespace vscode_debug {

// The body of the initialize response. Each flag starts as false, so a feature is announced once
// the session sets it. A new flag also needs its line in the to_json, or it never reaches the
// editor.
struct Capabilities {
    bool supportsConfigurationDoneRequest = false;
    bool supportsFunctionBreakpoints = false;
    bool supportsConditionalBreakpoints = false;
    bool supportsHitConditionalBreakpoints = false;
    bool supportsEvaluateForHovers = false;
    bool supportsStepBack = false;
    bool supportsSetVariable = false;
    bool supportsRestartFrame = false;
    bool supportsGotoTargetsRequest = false;
    bool supportsStepInTargetsRequest = false;
    bool supportsCompletionsRequest = false;
    bool supportsModulesRequest = false;
    bool supportsRestartRequest = false;
    bool supportsExceptionOptions = false;
    bool supportsValueFormattingOptions = false;
    bool supportsExceptionInfoRequest = false;
    bool supportTerminateDebuggee = false;
    bool supportsDelayedStackTraceLoading = false;
    bool supportsLoadedSourcesRequest = false;
};

struct ThreadsResponseBody {
    std::vector<Thread> threads;
};

struct ContinueResponseBody {
    bool allThreadsContinued = false;
};

// The protocol expects one entry per requested breakpoint, in the order of the request, since the
// editor matches them by position.
struct SetBreakpointsResponseBody {
    std::vector<Breakpoint> breakpoints;
};

// dataId: empty when the entry cannot be watched (written as null).
struct DataBreakpointInfoResponseBody {
    // The editor hands this id back in setDataBreakpoints to name what to watch.
    std::string dataId;
    // Written in both cases: under the protocol it describes the data or, with a null dataId, says
    // why it cannot be watched.
    std::string description;
    std::vector<std::string> accessTypes;
    bool canPersist = false;
};

// As with source breakpoints, the protocol matches the entries to the requested ones by position.
struct SetDataBreakpointsResponseBody {
    std::vector<Breakpoint> breakpoints;
};

struct StackTraceResponseBody {
    std::vector<StackFrame> stackFrames;
    // In the protocol this is the depth of the whole stack, which can exceed the frames sent: a
    // request with levels 20 on a stack of 50 gets 20 stackFrames and a totalFrames of 50.
    int totalFrames = 0;
};

struct ScopesResponseBody {
    std::vector<Scope> scopes;
};

struct VariablesResponseBody {
    std::vector<Variable> variables;
};

struct EvaluateResponseBody {
    std::string result;
    std::string type;
    // Left out of the answer while its kind is empty.
    VariablePresentationHint presentationHint;
    int variablesReference = 0;  // written when 0 or more
    // This count and indexedVariables are written when above 0; they let the editor fetch a large
    // result in parts.
    int namedVariables = 0;
    int indexedVariables = 0;
};

struct LoadedSourcesResponseBody {
    std::vector<Source> sources;
};

struct CompletionsResponseBody {
    std::vector<CompletionItem> targets;
};

// percentage: -1 when not said.
struct ProgressStartEventBody {
    std::string progressId;
    std::string title;
    bool cancellable = false;
    int percentage = -1;
};

// A percentage of 0 or more is written; the default of -1 sends the update without one.
struct ProgressUpdateEventBody {
    // Has to repeat the id of the start event, as does the one in the end event, or the editor
    // cannot tell which progress is meant.
    std::string progressId;
    int percentage = -1;
};

struct ProgressEndEventBody {
    std::string progressId;
};

struct GotoTargetsResponseBody {
    std::vector<GotoTarget> targets;
};

struct StoppedEventBody {
    std::string reason;
    std::string description;
    // 0 stands for no particular thread and is not written.
    int threadId = 0;
    std::string text;
    bool allThreadsStopped = false;
    // Left out when empty, so a stop that no breakpoint caused needs no special handling.
    std::vector<int> hitBreakpointIds;
};

// The capabilities that changed, by name.
struct CapabilitiesEventBody {
    // Holds just the flags to change, unlike Capabilities, which states all of its flags. Names
    // are used as JSON keys unchecked, so they must match the protocol's spelling.
    std::vector<std::pair<std::string, bool>> capabilities;
    std::vector<std::string> completionTriggerCharacters;  // written when not empty
};

// A response with a body: the Response members, then "body".
template <typename Body>
struct ResponseWithBody : Response {
    // Leaves command empty and request_seq at 0, so the caller has to fill them before sending.
    ResponseWithBody() = default;
    // Takes seq, request_seq and command from the request and starts as a success; the body keeps
    // its defaults until the caller fills it.
    explicit ResponseWithBody(const Request& request) : Response(request) {}

    Body body;
};

using InitializeResponse = ResponseWithBody<Capabilities>;
using ThreadsResponse = ResponseWithBody<ThreadsResponseBody>;
using ContinueResponse = ResponseWithBody<ContinueResponseBody>;
using SetBreakpointsResponse = ResponseWithBody<SetBreakpointsResponseBody>;
using StackTraceResponse = ResponseWithBody<StackTraceResponseBody>;
using ScopesResponse = ResponseWithBody<ScopesResponseBody>;
using VariablesResponse = ResponseWithBody<VariablesResponseBody>;
using EvaluateResponse = ResponseWithBody<EvaluateResponseBody>;
using GotoTargetsResponse = ResponseWithBody<GotoTargetsResponseBody>;
using LoadedSourcesResponse = ResponseWithBody<LoadedSourcesResponseBody>;
using CompletionsResponse = ResponseWithBody<CompletionsResponseBody>;
using DataBreakpointInfoResponse = ResponseWithBody<DataBreakpointInfoResponseBody>;
using SetDataBreakpointsResponse = ResponseWithBody<SetDataBreakpointsResponseBody>;
using NextResponse = Response;
using StepInResponse = Response;

// Has no body, so the plain Event conversion writes it in full. As with the other events, seq
// stays 0 until it is assigned.
struct InitializedEvent : Event {
    InitializedEvent() : Event("initialized") {}
};

struct TerminatedEvent : Event {
    TerminatedEvent() : Event("terminated") {}
};

// Tells the editor about capabilities that change after the initialize response was sent.
struct CapabilitiesEvent : Event {
    CapabilitiesEvent() : Event("capabilities") {}

    CapabilitiesEventBody body;
};

struct StoppedEvent : Event {
    StoppedEvent() : Event("stopped") {}

    StoppedEventBody body;
};

// Opens a progress display; updates and the end event then refer to it by progressId.
struct ProgressStartEvent : Event {
    ProgressStartEvent() : Event("progressStart") {}

    ProgressStartEventBody body;
};

struct ProgressUpdateEvent : Event {
    ProgressUpdateEvent() : Event("progressUpdate") {}

    ProgressUpdateEventBody body;
};

struct ProgressEndEvent : Event {
    ProgressEndEvent() : Event("progressEnd") {}

    ProgressEndEventBody body;
};

void to_json(nlohmann::json& j, const Capabilities& c);
void to_json(nlohmann::json& j, const ThreadsResponseBody& b);
void to_json(nlohmann::json& j, const ContinueResponseBody& b);
void to_json(nlohmann::json& j, const SetBreakpointsResponseBody& b);
void to_json(nlohmann::json& j, const DataBreakpointInfoResponseBody& b);
void to_json(nlohmann::json& j, const SetDataBreakpointsResponseBody& b);
void to_json(nlohmann::json& j, const StackTraceResponseBody& b);
void to_json(nlohmann::json& j, const ScopesResponseBody& b);
void to_json(nlohmann::json& j, const VariablesResponseBody& b);
void to_json(nlohmann::json& j, const EvaluateResponseBody& b);
void to_json(nlohmann::json& j, const LoadedSourcesResponseBody& b);
void to_json(nlohmann::json& j, const CompletionsResponseBody& b);
void to_json(nlohmann::json& j, const ProgressStartEventBody& b);
void to_json(nlohmann::json& j, const ProgressStartEvent& e);
void to_json(nlohmann::json& j, const ProgressUpdateEventBody& b);
void to_json(nlohmann::json& j, const ProgressUpdateEvent& e);
void to_json(nlohmann::json& j, const ProgressEndEventBody& b);
void to_json(nlohmann::json& j, const ProgressEndEvent& e);
void to_json(nlohmann::json& j, const StoppedEventBody& b);
void to_json(nlohmann::json& j, const GotoTargetsResponseBody& b);
void to_json(nlohmann::json& j, const StoppedEvent& e);
void to_json(nlohmann::json& j, const CapabilitiesEventBody& b);
void to_json(nlohmann::json& j, const CapabilitiesEvent& e);

// Serves every body type: the assignment picks the to_json of Body, so a new body needs just its
// own overload.
template <typename Body>
void to_json(nlohmann::json& j, const ResponseWithBody<Body>& r) {
    // Without the cast this template would match again and recurse without end.
    to_json(j, static_cast<const Response&>(r));
    // On a failed response this replaces the error body that the Response conversion wrote; a
    // plain Response keeps it.
    j["body"] = r.body;
}

}  // namespace vscode_debug
