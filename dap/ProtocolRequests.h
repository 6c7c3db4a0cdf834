#pragma once
// Request records and their arguments, as the callbacks read them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dap/JsonMapping.h"
#include "dap/ProtocolMessages.h"
#include "dap/ProtocolTypes.h"

namespace vscode_debug {

struct InitializeRequestArguments {
    std::string clientID;
    std::string adapterID;
    std::string locale;
    // Absent, lines and columns count from 1.
    bool linesStartAt1 = true;
    bool columnsStartAt1 = true;
    std::string pathFormat;
    bool supportsVariableType = false;
    bool supportsVariablePaging = false;
    bool supportsRunInTerminalRequest = false;
    bool supportsProgressReporting = false;
};

// The launch configuration members the session needs are read from the
// request text by the session itself.
struct LaunchRequestArguments {
    bool noDebug = false;
    nlohmann::json all;  // the whole arguments object
};

// continue, next and stepIn take the same arguments.
struct ThreadArguments {
    int threadId = 0;
};
using ContinueArguments = ThreadArguments;
using NextArguments = ThreadArguments;
using StepInArguments = ThreadArguments;

struct ScopesArguments {
    int frameId = 0;
};

// An absent startFrame or levels is 0: from the first frame, all of them.
// A negative one is refused.
struct StackTraceArguments {
    int threadId = 0;
    int startFrame = 0;
    int levels = 0;
    StackFrameFormat format;
};

struct VariablesArguments {
    int variablesReference = 0;
    std::string filter;
    int start = 0;
    int count = 0;
    ValueFormat format;
};

struct EvaluateArguments {
    std::string expression;
    int frameId = 0;
    std::string context;
    ValueFormat format;
};

// The cursor is at column of line (absent: the first line) of text.
struct CompletionsArguments {
    int frameId = 0;  // 0: none given
    std::string text;
    int column = 0;
    int line = 0;  // 0: none given
};

struct SetBreakpointsArguments {
    Source source;
    // As given, or made from lines when the request names only those.
    std::vector<SourceBreakpoint> breakpoints;
    std::vector<int> lines;  // deprecated by the protocol; as given
    bool sourceModified = false;
};

// variablesReference 0 (absent): name is an expression, in the frame
// frameId names (0: the innermost one of the stop).
struct DataBreakpointInfoArguments {
    int variablesReference = 0;
    std::string name;
    int frameId = 0;
};

struct SetDataBreakpointsArguments {
    std::vector<DataBreakpoint> breakpoints;
};

struct GotoTargetsArguments {
    Source source;
    int line = 0;
};

struct GotoArguments {
    int threadId = 0;
    int targetId = 0;
};

struct RestartFrameArguments {
    int frameId = 0;
};

// The launch arguments of the restart, when the editor sends them.
struct RestartArguments {
    nlohmann::json arguments;  // null when absent
};

template <typename Arguments>
struct RequestWithArguments : Request {
    Arguments arguments;
};

using InitializeRequest = RequestWithArguments<InitializeRequestArguments>;
using LaunchRequest = RequestWithArguments<LaunchRequestArguments>;
using ContinueRequest = RequestWithArguments<ContinueArguments>;
using NextRequest = RequestWithArguments<NextArguments>;
using StepInRequest = RequestWithArguments<StepInArguments>;
using SetBreakpointsRequest = RequestWithArguments<SetBreakpointsArguments>;
using StackTraceRequest = RequestWithArguments<StackTraceArguments>;
using ScopesRequest = RequestWithArguments<ScopesArguments>;
using VariablesRequest = RequestWithArguments<VariablesArguments>;
using EvaluateRequest = RequestWithArguments<EvaluateArguments>;
using GotoTargetsRequest = RequestWithArguments<GotoTargetsArguments>;
using GotoRequest = RequestWithArguments<GotoArguments>;
using RestartFrameRequest = RequestWithArguments<RestartFrameArguments>;

// Its "arguments" member is optional.
struct RestartRequest : Request {
    RestartArguments arguments;
};
using CompletionsRequest = RequestWithArguments<CompletionsArguments>;
using DataBreakpointInfoRequest = RequestWithArguments<DataBreakpointInfoArguments>;
using SetDataBreakpointsRequest = RequestWithArguments<SetDataBreakpointsArguments>;

// Its optional "arguments" member is accepted and not read.
struct ConfigurationDoneRequest : Request {};

void from_json(const nlohmann::json& j, InitializeRequestArguments& a);
void from_json(const nlohmann::json& j, LaunchRequestArguments& a);
void from_json(const nlohmann::json& j, ThreadArguments& a);
void from_json(const nlohmann::json& j, ScopesArguments& a);
void from_json(const nlohmann::json& j, StackTraceArguments& a);
void from_json(const nlohmann::json& j, VariablesArguments& a);
void from_json(const nlohmann::json& j, EvaluateArguments& a);
void from_json(const nlohmann::json& j, CompletionsArguments& a);
void from_json(const nlohmann::json& j, SetBreakpointsArguments& a);
void from_json(const nlohmann::json& j, DataBreakpointInfoArguments& a);
void from_json(const nlohmann::json& j, SetDataBreakpointsArguments& a);
void from_json(const nlohmann::json& j, ConfigurationDoneRequest& r);
void from_json(const nlohmann::json& j, GotoTargetsArguments& a);
void from_json(const nlohmann::json& j, GotoArguments& a);
void from_json(const nlohmann::json& j, RestartFrameArguments& a);
void from_json(const nlohmann::json& j, RestartArguments& a);
void from_json(const nlohmann::json& j, RestartRequest& r);

// Every request with arguments: the Request members, then the required
// "arguments".
template <typename Arguments>
void from_json(const nlohmann::json& j, RequestWithArguments<Arguments>& r) {
    from_json(j, static_cast<Request&>(r));
    readRequired(j, "arguments", r.arguments);
}

}  // namespace vscode_debug
