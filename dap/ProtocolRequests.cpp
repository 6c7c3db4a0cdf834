/*
 * Reads the arguments of each request from parsed JSON into typed records. The
 * RequestWithArguments template reads the Request members and then picks one of these overloads by
 * the type of its arguments. An absent optional member leaves the record's default standing, so
 * the initializers in the header are part of the behaviour. Problems are reported by throwing,
 * which RequestHandler turns into a failed response.
 */
#include "dap/ProtocolRequests.h"

#include <stdexcept>

#include "dap/JsonMapping.h"

namespace vscode_debug {

void from_json(const nlohmann::json& j, InitializeRequestArguments& a) {
    readOptional(j, "clientID", a.clientID);
    readRequired(j, "adapterID", a.adapterID);
    readOptional(j, "locale", a.locale);
    readOptional(j, "linesStartAt1", a.linesStartAt1);
    readOptional(j, "columnsStartAt1", a.columnsStartAt1);
    readOptional(j, "pathFormat", a.pathFormat);
    readOptional(j, "supportsVariableType", a.supportsVariableType);
    readOptional(j, "supportsVariablePaging", a.supportsVariablePaging);
    readOptional(j, "supportsRunInTerminalRequest", a.supportsRunInTerminalRequest);
    readOptional(j, "supportsProgressReporting", a.supportsProgressReporting);
}

// Besides noDebug, the record keeps its own copy of the whole object, so members not named here
// still reach the session.
void from_json(const nlohmann::json& j, LaunchRequestArguments& a) {
    readOptional(j, "noDebug", a.noDebug);
    a.all = j;
}

void from_json(const nlohmann::json& j, ThreadArguments& a) {
    readRequired(j, "threadId", a.threadId);
}

void from_json(const nlohmann::json& j, ScopesArguments& a) {
    readRequired(j, "frameId", a.frameId);
}

void from_json(const nlohmann::json& j, StackTraceArguments& a) {
    readRequired(j, "threadId", a.threadId);
    // 0 already stands for an absent value, so an explicit 0 reads the same as leaving the member
    // out.
    readOptionalNonNegative(j, "startFrame", a.startFrame);
    readOptionalNonNegative(j, "levels", a.levels);
    readOptional(j, "format", a.format);
}

void from_json(const nlohmann::json& j, VariablesArguments& a) {
    readRequired(j, "variablesReference", a.variablesReference);
    readOptional(j, "filter", a.filter);
    readOptional(j, "start", a.start);
    readOptional(j, "count", a.count);
    readOptional(j, "format", a.format);
}

void from_json(const nlohmann::json& j, EvaluateArguments& a) {
    readRequired(j, "expression", a.expression);
    readOptional(j, "frameId", a.frameId);
    readOptional(j, "context", a.context);
    readOptional(j, "format", a.format);
}

void from_json(const nlohmann::json& j, CompletionsArguments& a) {
    readOptional(j, "frameId", a.frameId);
    readRequired(j, "text", a.text);
    readRequired(j, "column", a.column);
    readOptional(j, "line", a.line);
}

// Both lists are optional. breakpoints counts; the deprecated lines stand
// in for it only when it is absent; with neither the source has none.
void from_json(const nlohmann::json& j, SetBreakpointsArguments& a) {
    readRequired(j, "source", a.source);
    readOptional(j, "breakpoints", a.breakpoints);
    // Read even when breakpoints is present, so the record keeps what the request said.
    readOptional(j, "lines", a.lines);
    readOptional(j, "sourceModified", a.sourceModified);
    // Tests presence, not emptiness: an empty breakpoints array next to lines [3, 8] still means
    // no breakpoints.
    if (j.contains("breakpoints")) return;
    for (const int line : a.lines) {
        SourceBreakpoint breakpoint;
        breakpoint.line = line;
        a.breakpoints.push_back(breakpoint);
    }
}

void from_json(const nlohmann::json& j, DataBreakpointInfoArguments& a) {
    readOptional(j, "variablesReference", a.variablesReference);
    readRequired(j, "name", a.name);
    readOptional(j, "frameId", a.frameId);
}

void from_json(const nlohmann::json& j, SetDataBreakpointsArguments& a) {
    // Being required, a missing list fails the request instead of passing for an empty one.
    readRequired(j, "breakpoints", a.breakpoints);
}

// Since arguments is never looked at, a malformed one cannot fail this request.
void from_json(const nlohmann::json& j, ConfigurationDoneRequest& r) {
    from_json(j, static_cast<Request&>(r));
}

void from_json(const nlohmann::json& j, GotoTargetsArguments& a) {
    readRequired(j, "source", a.source);
    readRequired(j, "line", a.line);
}

void from_json(const nlohmann::json& j, GotoArguments& a) {
    readRequired(j, "threadId", a.threadId);
    readRequired(j, "targetId", a.targetId);
}

void from_json(const nlohmann::json& j, RestartFrameArguments& a) {
    readRequired(j, "frameId", a.frameId);
}

// Here j is already the request's arguments object, so this looks for a second arguments inside
// it: {"arguments":{"noDebug":true}} leaves {"noDebug":true} in the record.
void from_json(const nlohmann::json& j, RestartArguments& a) {
    const auto arguments = j.find("arguments");
    if (arguments == j.end()) return;
    // An explicit null is refused too, as it is present but not an object. Leaving the member out
    // is what keeps a.arguments null.
    if (!arguments->is_object())
        throw std::invalid_argument(mapping::prefixMemberPath("arguments", " must be an object"));
    a.arguments = *arguments;
}

// Has its own conversion because the RequestWithArguments one would refuse a request without
// arguments.
void from_json(const nlohmann::json& j, RestartRequest& r) {
    from_json(j, static_cast<Request&>(r));
    readOptional(j, "arguments", r.arguments);
}

}  // namespace vscode_debug
