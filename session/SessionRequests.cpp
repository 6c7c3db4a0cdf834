// Which function answers which command, and the session's lifetime.

#include "dap/RequestHandler.h"
#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

namespace dap = vscode_debug;

namespace {

// Runs a handler, then an action whatever the handler answered.
class ThenHandler : public dap::Handler {
  public:
    // Both parts are taken over by move, so the handler owns the wrapped handler and the action
    // for as long as it is registered.
    ThenHandler(std::unique_ptr<dap::Handler> handler, std::function<void()> then)
        : handler(std::move(handler)), then(std::move(then)) {}
    // The action runs only once the wrapped handler has returned, so whatever that handler writes
    // comes first; an exception escaping from it would skip the action.
    void handleMethod(const nlohmann::json& request) override {
        handler->handleMethod(request);
        then();
    }

  private:
    std::unique_ptr<dap::Handler> handler;
    std::function<void()> then;
};

// Answers a command nobody registered, whatever its body holds.
class UnsupportedHandler : public dap::Handler {
  public:
    // The channel is borrowed, not owned, and has to outlive the handler.
    explicit UnsupportedHandler(dap::MessageChannel& channel) : channel(channel) {}
    void handleMethod(const nlohmann::json& request) override {
        // Only the header is read, which is enough to name the command in the refusal and tie the
        // answer to its request.
        const dap::Request header = dap::MessageChannel::headerOf(request);
        channel.send(channel.failedResponse(header, header.command + ": not supported"));
    }

  private:
    dap::MessageChannel& channel;
};

}  // namespace

// Responses and events go out through the same channel.
ReplayDebugSession::ReplayDebugSession(dap::MessageChannel& channel)
    : channel(channel), events(channel) {}

// After a disconnect, stopReplay finds eventLoop already null and has nothing left to shut down.
ReplayDebugSession::~ReplayDebugSession() { stopReplay(); }

// Wraps a member function in a handler that parses the request into its type and calls the method
// on this session. The handler captures this, so the dispatcher must not deliver requests once the
// session is destroyed.
template <typename Request>
void ReplayDebugSession::add(dap::JSONRPCDispatcher& dispatcher, const char* command,
                             json (ReplayDebugSession::*answer)(const Request&), bool needsLaunch) {
    dispatcher.registerHandler(
        command, std::make_unique<dap::RequestHandler<Request>>(
                     channel, [this, answer, needsLaunch](const Request& request) -> json {
                         // Tested at each request, not at registration: eventLoop exists from
                         // startReplay until stopReplay, so the same command can be refused,
                         // served and refused again within one session.
                         if (needsLaunch && !eventLoop) return notLaunched(request);
                         return (this->*answer)(request);
                     }));
}

void ReplayDebugSession::registerRequests(dap::JSONRPCDispatcher& dispatcher) {
    // A method registered with kLaunched may use eventLoop without testing it.
    constexpr bool kLaunched = true;
    // A method registered with kAnyTime is called even when there is no event loop, so it has to
    // do its own checks before touching one.
    constexpr bool kAnyTime = false;
    using S = ReplayDebugSession;
    add<dap::InitializeRequest>(dispatcher, "initialize", &S::initialize, kAnyTime);
    // Registered by hand because add has no place for a following action. afterLaunch also runs
    // after a refused launch, but capabilitiesPending is set only by a successful one, so a
    // refusal announces no capabilities.
    dispatcher.registerHandler(
        "launch", std::make_unique<ThenHandler>(
                      std::make_unique<dap::RequestHandler<dap::LaunchRequest>>(
                          channel, [this](const dap::LaunchRequest& r) { return launch(r); }),
                      [this] { afterLaunch(); }));
    // The wrapped handler answers and afterConfiguration then starts the run. A refused request
    // leaves configurationPending unset, so the action does nothing after it.
    dispatcher.registerHandler(
        "configurationDone",
        std::make_unique<ThenHandler>(
            std::make_unique<dap::RequestHandler<dap::ConfigurationDoneRequest>>(
                channel,
                [this](const dap::ConfigurationDoneRequest& r) -> json {
                    // This handler does not go through add, so it repeats the launch check;
                    // configurationDone calls eventLoop->start() without one.
                    if (!eventLoop) return notLaunched(r);
                    return configurationDone(r);
                }),
            [this] { afterConfiguration(); }));
    add<dap::Request>(dispatcher, "threads", &S::threads, kAnyTime);
    // The client is done with the session whatever the request holds.
    dispatcher.registerHandler(
        "disconnect", std::make_unique<ThenHandler>(
                          std::make_unique<dap::RequestHandler<dap::Request>>(
                              channel, [this](const dap::Request& r) { return disconnect(r); }),
                          [this] {
                              // The replay is shut down before isDone is set, so the session never
                              // counts as done while its event loop still runs. Without a launch
                              // stopReplay has nothing to stop, so disconnect needs no launch
                              // check.
                              stopReplay();
                              isDone = true;
                          }));
    // The answer is a fixed refusal that uses no replay state, so no launch is needed.
    add<dap::Request>(dispatcher, "source", &S::source, kAnyTime);
    // Breakpoints are registered in the event loop, so there is nowhere to put them before a
    // launch. The launch sends its initialized event after creating the loop, and a client that
    // waits for that event finds the registry ready.
    add<dap::SetBreakpointsRequest>(dispatcher, "setBreakpoints", &S::setBreakpoints, kLaunched);
    add<dap::Request>(dispatcher, "setExceptionBreakpoints", &S::setExceptionBreakpoints, kAnyTime);
    add<dap::ContinueRequest>(dispatcher, "continue", &S::continueRequest, kLaunched);
    add<dap::NextRequest>(dispatcher, "next", &S::next, kLaunched);
    add<dap::StepInRequest>(dispatcher, "stepIn", &S::stepIn, kLaunched);
    // The editor sends stepOut and pause whatever the capabilities say.
    add<dap::Request>(dispatcher, "stepOut", &S::stepOut, kLaunched);
    add<dap::Request>(dispatcher, "pause", &S::pause, kLaunched);
    // The time-travel commands; refused without the mode (which only a
    // launch turns on).
    add<dap::Request>(dispatcher, "stepBack", &S::stepBack, kAnyTime);
    add<dap::Request>(dispatcher, "reverseContinue", &S::reverseContinue, kAnyTime);
    add<dap::Request>(dispatcher, "terminate", &S::terminate, kAnyTime);
    add<dap::GotoTargetsRequest>(dispatcher, "gotoTargets", &S::gotoTargets, kAnyTime);
    add<dap::GotoRequest>(dispatcher, "goto", &S::gotoRequest, kAnyTime);
    add<dap::RestartFrameRequest>(dispatcher, "restartFrame", &S::restartFrame, kAnyTime);
    add<dap::RestartRequest>(dispatcher, "restart", &S::restart, kAnyTime);
    add<dap::StackTraceRequest>(dispatcher, "stackTrace", &S::stackTrace, kLaunched);
    add<dap::ScopesRequest>(dispatcher, "scopes", &S::scopes, kLaunched);
    add<dap::VariablesRequest>(dispatcher, "variables", &S::variables, kLaunched);
    add<dap::EvaluateRequest>(dispatcher, "evaluate", &S::evaluate, kLaunched);
    add<dap::BreakpointLocationsRequest>(dispatcher, "breakpointLocations", &S::breakpointLocations,
                                         kAnyTime);
    // Time travel only, like the commands above.
    add<dap::Request>(dispatcher, "loadedSources", &S::loadedSources, kAnyTime);
    add<dap::CompletionsRequest>(dispatcher, "completions", &S::completions, kAnyTime);
    // Both data breakpoint methods test timeTravel themselves and answer with travelOnly before
    // they use eventLoop.
    add<dap::DataBreakpointInfoRequest>(dispatcher, "dataBreakpointInfo", &S::dataBreakpointInfo,
                                        kAnyTime);
    add<dap::SetDataBreakpointsRequest>(dispatcher, "setDataBreakpoints", &S::setDataBreakpoints,
                                        kAnyTime);
    // A client may send any request of the protocol; one left unanswered
    // would keep it waiting for ever.
    dispatcher.setUnknownHandler(std::make_unique<UnsupportedHandler>(channel));
}

// Builds the refusal but does not send it; the calling handler returns it as its answer. A "next"
// sent too early gets "next: no replay is launched".
ReplayDebugSession::json ReplayDebugSession::notLaunched(const dap::Request& request) {
    return channel.failedResponse(request, request.command + ": no replay is launched");
}

// Without an event loop the result is an empty QuenxSource, so callers need no launch check of
// their own.
QuenxSource ReplayDebugSession::registeredSource(const std::string& key) const {
    return eventLoop ? eventLoop->breakpoints().getSource(key) : QuenxSource();
}

}  // namespace debug
}  // namespace brisel
