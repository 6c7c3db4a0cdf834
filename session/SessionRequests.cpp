// Which function answers which command, the seq of every response, and the
// session's lifetime.

#include <string>
#include <unordered_set>

#include "dap/RequestHandler.h"
#include "session/ReplayDebugSession.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

// A request of a command nobody registered, read as far as its body allows
// whatever it holds: its seq and command (MessageChannel::headerOf).
struct AnyCommand : dap::Request {};

void from_json(const nlohmann::json& j, AnyCommand& r) {
    static_cast<dap::Request&>(r) = dap::MessageChannel::headerOf(j);
}

// The default mode numbers the responses of these commands from the
// session's counter; every other response keeps its request's seq.
bool drawsFreshSeq(const std::string& command, const nlohmann::json& response) {
    static const std::unordered_set<std::string> kFresh = {"threads", "setBreakpoints",
                                                           "setExceptionBreakpoints"};
    // evaluate only when it succeeds: a failed one keeps its request's.
    if (command == "evaluate") return response.value("success", false);
    return kFresh.count(command) > 0;
}

}  // namespace

ReplayDebugSession::ReplayDebugSession(dap::MessageChannel& channel)
    : channel(channel), deferred(channel), events(channel, logpoints, deferred) {}

ReplayDebugSession::~ReplayDebugSession() {
    deferred.stop();
    stopReplay();
}

template <typename Request>
void ReplayDebugSession::on(dap::JSONRPCDispatcher& dispatcher, const char* command,
                            Answer<Request> answer, Needs needs, AfterResponse after, Order order) {
    auto run = [this, answer, needs, order](const Request& request) -> json {
        // The lines of the logpoints a request set come before the answer
        // to the next one (and before any stop): they are worked out on the
        // printer's thread meanwhile. A request answered during a load goes
        // first: the printer may be waiting for the load.
        if (order == Order::InTurn || !deferred.loadRunning()) logpoints.waitIdle();
        if (needs == Needs::Launch && !eventLoop) return notLaunched(request);
        return numbered(request, (this->*answer)(request));
    };
    typename dap::RequestHandler<Request>::AfterResponse afterResponse;
    if (after != nullptr) afterResponse = [this, after] { (this->*after)(); };
    dispatcher.registerHandler(
        command, deferred.gated(std::make_unique<dap::RequestHandler<Request>>(
                                    channel, std::move(run), std::move(afterResponse)),
                                order));
}

// One line per command: its record, its answer, whether it needs a launched
// replay, the step after its response, and whether it is answered at once
// while the recording loads (the others wait for the load in their order:
// DeferredRequests.h).
void ReplayDebugSession::registerRequests(dap::JSONRPCDispatcher& dispatcher) {
    using S = ReplayDebugSession;
    constexpr Needs kLaunch = Needs::Launch;
    constexpr Needs kAnyTime = Needs::Nothing;
    constexpr Order kAtOnce = Order::AtOnce;
    on<dap::InitializeRequest>(dispatcher, "initialize", &S::initialize, kAnyTime);
    on<dap::LaunchRequest>(dispatcher, "launch", &S::launch, kAnyTime);
    on<dap::ConfigurationDoneRequest>(dispatcher, "configurationDone", &S::configurationDone,
                                      kLaunch, &S::afterConfiguration);
    on<dap::Request>(dispatcher, "threads", &S::threads, kAnyTime, nullptr, kAtOnce);
    // The client is done with the session whatever the request holds.
    on<dap::Request>(dispatcher, "disconnect", &S::disconnect, kAnyTime, &S::afterDisconnect,
                     kAtOnce);
    on<dap::Request>(dispatcher, "source", &S::source, kAnyTime, nullptr, kAtOnce);
    on<dap::SetBreakpointsRequest>(dispatcher, "setBreakpoints", &S::setBreakpoints, kLaunch,
                                   &S::afterSetBreakpoints);
    on<dap::Request>(dispatcher, "setExceptionBreakpoints", &S::setExceptionBreakpoints, kAnyTime);
    on<dap::ContinueRequest>(dispatcher, "continue", &S::continueRequest, kLaunch);
    on<dap::NextRequest>(dispatcher, "next", &S::next, kLaunch);
    on<dap::StepInRequest>(dispatcher, "stepIn", &S::stepIn, kLaunch);
    // The editor sends stepOut and pause whatever the capabilities say.
    on<dap::Request>(dispatcher, "stepOut", &S::stepOut, kLaunch);
    on<dap::Request>(dispatcher, "pause", &S::pause, kLaunch, nullptr, kAtOnce);
    // The time-travel commands; refused without the mode (which only a
    // launch turns on).
    on<dap::Request>(dispatcher, "stepBack", &S::stepBack, kAnyTime);
    on<dap::Request>(dispatcher, "reverseContinue", &S::reverseContinue, kAnyTime);
    on<dap::Request>(dispatcher, "terminate", &S::terminate, kAnyTime, &S::afterTerminate);
    on<dap::GotoTargetsRequest>(dispatcher, "gotoTargets", &S::gotoTargets, kAnyTime);
    on<dap::GotoRequest>(dispatcher, "goto", &S::gotoRequest, kAnyTime);
    on<dap::RestartFrameRequest>(dispatcher, "restartFrame", &S::restartFrame, kAnyTime);
    on<dap::RestartRequest>(dispatcher, "restart", &S::restart, kAnyTime);
    on<dap::StackTraceRequest>(dispatcher, "stackTrace", &S::stackTrace, kLaunch);
    on<dap::ScopesRequest>(dispatcher, "scopes", &S::scopes, kLaunch);
    on<dap::VariablesRequest>(dispatcher, "variables", &S::variables, kLaunch);
    on<dap::EvaluateRequest>(dispatcher, "evaluate", &S::evaluate, kLaunch);
    on<dap::BreakpointLocationsRequest>(dispatcher, "breakpointLocations", &S::breakpointLocations,
                                        kAnyTime);
    // Time travel only, like the commands above.
    on<dap::Request>(dispatcher, "loadedSources", &S::loadedSources, kAnyTime);
    on<dap::CompletionsRequest>(dispatcher, "completions", &S::completions, kAnyTime);
    on<dap::DataBreakpointInfoRequest>(dispatcher, "dataBreakpointInfo", &S::dataBreakpointInfo,
                                       kAnyTime);
    on<dap::SetDataBreakpointsRequest>(dispatcher, "setDataBreakpoints", &S::setDataBreakpoints,
                                       kAnyTime);
    // A client may send any request of the protocol; one left unanswered
    // would keep it waiting for ever.
    dispatcher.setUnknownHandler(
        deferred.gated(std::make_unique<dap::RequestHandler<AnyCommand>>(
                           channel, [this](const AnyCommand& r) { return unsupported(r); }),
                       kAtOnce));
}

// With time travel the channel numbers every message as it is written (the
// number drawn here is then 0, and replaced).
ReplayDebugSession::json ReplayDebugSession::numbered(const dap::Request& request, json response) {
    if (!response.is_null() && drawsFreshSeq(request.command, response))
        response["seq"] = channel.nextSequenceNumber();
    return response;
}

// Builds the refusal but does not send it; the calling handler returns it as its answer. A "next"
// sent too early gets "next: no replay is launched".
ReplayDebugSession::json ReplayDebugSession::notLaunched(const dap::Request& request) {
    return channel.failedResponse(request, request.command + ": no replay is launched");
}

ReplayDebugSession::json ReplayDebugSession::unsupported(const dap::Request& request) {
    return channel.failedResponse(request, request.command + ": not supported");
}

}  // namespace brisel::debug
