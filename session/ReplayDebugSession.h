#pragma once
// The debug session: answers the editor's requests for one replayed
// execution. Each request is one small function that reads its typed record
// (parsed once, by the dispatcher and the typed handler), asks the replay
// (the event loop and its inspector) and returns the response, which the
// typed handler writes: the one road of every reply. Some commands have a
// step that runs once their response is written.
//
//   ReplayDebugSession.h          this class
//   SessionRequests.cpp           which function answers which command, the
//                                 seq of every response, the state lock
//   DeferredRequests.h/.cpp       the requests that wait for the load
//   SessionLifecycle.cpp          initialize, launch, configurationDone,
//                                 threads, disconnect, source
//   SessionBreakpoints.cpp        setBreakpoints, setExceptionBreakpoints
//   SessionBreakpointLocations.cpp breakpointLocations
//   SessionLogpoints.cpp          the logpoints' output
//   SessionExecution.cpp          continue, next, stepIn, stepOut, stepBack,
//                                 reverseContinue, pause, terminate, stackTrace
//   SessionJumps.cpp              gotoTargets, goto, restartFrame, restart
//   SessionInspection.cpp         scopes, variables, evaluate
//   SessionValueHistory.cpp       history(NAME), dataBreakpointInfo,
//                                 setDataBreakpoints
//   SessionSources.cpp            loadedSources
//   SessionCompletions.cpp        completions
//   SessionEvents.h/.cpp          the events, and the words of a stop
//   LoadProgressEvents.h/.cpp     the progress of the recording's load
//   LogpointPrinter.h/.cpp        the thread that prints logpoints
//
// Below it, each its own library (CMakeLists.txt):
//   loop/ReplayDebugEventLoop.h/.cpp   the replay thread's loop
//   loop/WorkspaceFiles.h/.cpp         recorded sources to workspace files
//                                      (FileCache)
//   inspect/StopInspector.h/.cpp       what a stop shows, under handles
//   inspect/HandlesDebug.h             the handle registries
//   inspect/VariableFactory.h          what a container asks while it expands
//   inspect/VariableContainerReplay.h/.cpp  the values behind one reference
//   inspect/ScopeContainerReplay.h/.cpp     one scope of a frame
//   inspect/PropertyContainerReplay.h/.cpp  the children of a value, read with it
//   inspect/ChildrenContainerReplay.h/.cpp  the children of a value, read when listed
//   inspect/EvaluateContainerReplay.h/.cpp  the value an evaluate produced
//   inspect/VariablesPage.h/.cpp       which children a variables request asks for
//   inspect/ValueHistory.h/.cpp        the history of a value
//   inspect/Completions.h/.cpp         the debug console's completions

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dap/JSONRPCDispatcher.h"
#include "dap/MessageChannel.h"
#include "dap/Protocol.h"
#include "dap/ProtocolBreakpointLocations.h"
#include "environment/EnvironmentInfo.h"
#include "replay/engine/LoadedRecordings.h"
#include "session/DeferredRequests.h"
#include "session/LogpointPrinter.h"
#include "session/SessionEvents.h"
#include "session/inspect/StopInspector.h"
#include "session/loop/ReplayDebugEventLoop.h"
#include "session/loop/WorkspaceFiles.h"

namespace brisel {
namespace debug {

// What a successful launch points the replay at.
struct LaunchTarget {
    std::string databasePath;  // the launch's "ReplayTmpDir" followed by "tmp.rpl"
    std::string executionId;
};

class ReplayDebugSession {
  public:
    explicit ReplayDebugSession(vscode_debug::MessageChannel& channel);
    // Answers or refuses the waiting requests, then stops and joins the
    // replay thread: both write through the channel.
    ~ReplayDebugSession();
    ReplayDebugSession(const ReplayDebugSession&) = delete;
    ReplayDebugSession& operator=(const ReplayDebugSession&) = delete;

    // Registers one handler per command, and the answer to every other one.
    void registerRequests(vscode_debug::JSONRPCDispatcher& dispatcher);

    // Set once disconnect is answered: the input loop then stops.
    bool isDone = false;
    // configurationDone has started the replay.
    bool isConfigured() const { return eventLoop && eventLoop->started(); }

    // The target of the last successful launch; empty before one.
    const std::optional<LaunchTarget>& launchTarget() const { return launched; }
    const compile::EnvironmentInfo& environment() const { return environmentInfo; }
    const std::string& workspaceFolder() const { return workspace; }
    // The replay's workspace resolution (empty before a launch).
    WorkspaceFiles* workspaceFiles() { return files.get(); }
    // From the next launch on, recordings are shared through these with the
    // other sessions of the process instead of loaded again (LoadedRecordings.h).
    void shareLoadedRecordings(std::shared_ptr<LoadedRecordings> recordings) {
        loadedRecordings = std::move(recordings);
    }

  private:
    using json = nlohmann::json;
    template <typename Request>
    using Answer = json (ReplayDebugSession::*)(const Request&);
    using AfterResponse = void (ReplayDebugSession::*)();
    // Whether a command is refused while no replay is launched.
    enum class Needs { Nothing, Launch };

    // Whether a command's requests wait for a load that runs, in their
    // order, or are answered at once (they need nothing the load gives).
    using Order = DeferredRequests::Order;

    // Registers the typed handler of a command: the answer (refused before
    // a launch when it needs one), numbered by `numbered`, and the step
    // that runs once the response is written, whatever it was.
    template <typename Request>
    void on(vscode_debug::JSONRPCDispatcher& dispatcher, const char* command,
            Answer<Request> answer, Needs needs, AfterResponse after = nullptr,
            Order order = Order::InTurn);
    // The seq of an answer: the one place the session draws a response's
    // number (a failed answer to a request without a seq has a fresh one
    // from the channel, MessageChannel::failedResponse).
    json numbered(const vscode_debug::Request& request, json response);
    json notLaunched(const vscode_debug::Request& request);
    json unsupported(const vscode_debug::Request& request);
    // The one place a handler takes the event loop's state lock: runs
    // read(inspector, stop) while holding it, to read the published stop or,
    // through the inspector, the emulator's symbols. Never around a wait for
    // the load or a posted command.
    template <typename Read>
    auto atStop(Read&& read) {
        const auto state = eventLoop->lockState();
        return read(*inspector, eventLoop->publishedStop());
    }

    // --- the requests
    json initialize(const vscode_debug::InitializeRequest& r);
    json launch(const vscode_debug::LaunchRequest& r);
    json configurationDone(const vscode_debug::ConfigurationDoneRequest& r);
    json threads(const vscode_debug::Request& r);
    json disconnect(const vscode_debug::Request& r);
    json source(const vscode_debug::Request& r);
    json setBreakpoints(const vscode_debug::SetBreakpointsRequest& r);
    json setExceptionBreakpoints(const vscode_debug::Request& r);
    json continueRequest(const vscode_debug::ContinueRequest& r);
    json next(const vscode_debug::NextRequest& r);
    json stepIn(const vscode_debug::StepInRequest& r);
    json stepOut(const vscode_debug::Request& r);
    json stepBack(const vscode_debug::Request& r);
    json reverseContinue(const vscode_debug::Request& r);
    json pause(const vscode_debug::Request& r);
    json terminate(const vscode_debug::Request& r);
    json gotoTargets(const vscode_debug::GotoTargetsRequest& r);
    json gotoRequest(const vscode_debug::GotoRequest& r);
    json restartFrame(const vscode_debug::RestartFrameRequest& r);
    json restart(const vscode_debug::RestartRequest& r);
    json stackTrace(const vscode_debug::StackTraceRequest& r);
    json scopes(const vscode_debug::ScopesRequest& r);
    json variables(const vscode_debug::VariablesRequest& r);
    json evaluate(const vscode_debug::EvaluateRequest& r);
    // The answer of an evaluate whose result is still to be bounded.
    json evaluateAnswer(const vscode_debug::EvaluateRequest& r);
    json breakpointLocations(const vscode_debug::BreakpointLocationsRequest& r);
    json loadedSources(const vscode_debug::Request& r);
    json completions(const vscode_debug::CompletionsRequest& r);
    json dataBreakpointInfo(const vscode_debug::DataBreakpointInfoRequest& r);
    json setDataBreakpoints(const vscode_debug::SetDataBreakpointsRequest& r);
    // evaluate of history(NAME) (time travel, SessionValueHistory.cpp).
    json evaluateHistory(const vscode_debug::EvaluateRequest& r, const std::string& expression);

    // --- the steps after a response
    // The logpoints print, then the first run starts.
    void afterConfiguration();
    // The logpoints the request set or changed print.
    void afterSetBreakpoints();
    // The editor learns that the replay has ended.
    void afterTerminate();
    // The replay stops and the input loop ends.
    void afterDisconnect();

    // Replaces the replay with a new one for the target: the old replay
    // thread ends and its memory goes with it.
    void startReplay(const LaunchTarget& target);
    void stopReplay();
    // Starts the replay thread, which loads the recording: with time
    // travel the requests that need it wait meanwhile.
    void startLoading();
    // Queues a command that moves the replay; with time travel, a replay
    // that has ended refuses it.
    json move(const vscode_debug::Request& request, orvreplay::ReplayCommand::Kind kind,
              json response);
    json move(const vscode_debug::Request& request, const orvreplay::ReplayCommand& command,
              json response);
    // Reads the launch arguments into the session and starts their replay;
    // false (the response failed) when a required one is missing or the
    // recording cannot replay the execution.
    bool launchWith(const json& arguments, vscode_debug::Response& response);
    // The capabilities event of the time-travel mode.
    void announceTravelCapabilities();
    bool namesAnotherReplay(const json& arguments) const;
    json relaunch(const vscode_debug::Request& request, const json& arguments);
    // Why a setBreakpoints for the source under the key is refused: its
    // breakpoints are beyond a bound (RequestBounds.h); empty when not.
    std::string beyondBreakpointBounds(
        const std::string& key,
        const std::vector<vscode_debug::SourceBreakpoint>& breakpoints) const;
    // Breakpoint ids (time travel): one per line of a file, for the session.
    int breakpointId(const std::string& path, int line);
    // The recorded source of a file's breakpoints, and whether the
    // recording ran a line of it.
    struct RanLines {
        std::shared_ptr<const orvreplay::Timeline> timeline;  // none: not loaded
        std::optional<orvreplay::NameId> source;
        bool includes(int line) const;
    };
    RanLines ranLinesOf(const std::string& key);
    json travelOnly(const vscode_debug::Request& request);
    // Logpoints (time travel, SessionLogpoints.cpp), each named by the key
    // of its file and its line.
    using LogpointPlace = std::pair<std::string, int>;
    std::vector<LogpointPlace> registeredLogpoints() const;
    // The logpoints of the file under the key that its registration before
    // did not have as they are now.
    std::vector<LogpointPlace> changedLogpoints(const std::string& key,
                                                const QuenxSource& before) const;
    // Prints every hit of the logpoints as output events; errors are logged.
    void printLogpoints(const std::vector<LogpointPlace>& places);

    vscode_debug::MessageChannel& channel;
    // The requests waiting for the load; told by events when it ends.
    DeferredRequests deferred;
    // Prints the logpoints; the replay's events wait for it (before events,
    // which holds it).
    LogpointPrinter logpoints;
    SessionEvents events;
    compile::EnvironmentInfo environmentInfo;
    // The launch argument "workspace": the folder searched for source files.
    std::string workspace;
    std::optional<LaunchTarget> launched;
    // The launch arguments "timeTravel" and "stopOnEntry" of the replay.
    bool timeTravel = false;
    bool stopOnEntry = false;
    // The launch's and the environment's wishes for the index file.
    orvreplay::index::IndexSettings indexSettings;
    // configurationDone is answered and its first run is still to start.
    bool configurationPending = false;
    // A setBreakpoints is answered and these logpoints are still to print.
    std::vector<LogpointPlace> logpointsPending;
    // A terminate is answered and the terminated event is still to send.
    bool terminatedPending = false;
    std::map<std::pair<std::string, int>, int> breakpointIds;
    // configurationDone has printed the logpoints set before it: from now on
    // each setBreakpoints prints the logpoints it changes.
    bool logpointsPrinted = false;
    // The goto targets given so far (their id is their moment + 1).
    std::unordered_set<int> gotoTargetIds;
    // What the client's initialize said: whether it shows progress, and
    // whether it counts lines and columns from 1.
    bool clientShowsProgress = false;
    bool linesFrom1 = true;
    bool columnsFrom1 = true;

    // Made by a successful launch. Like every field of the session, used
    // by one handler at a time (on the request thread or, for a request that
    // waited for the load, on the answering thread: DeferredRequests). The
    // inspector is used under the event loop's state lock (atStop).
    std::shared_ptr<WorkspaceFiles> files;
    std::unique_ptr<ReplayDebugEventLoop> eventLoop;
    std::unique_ptr<StopInspector> inspector;
    std::shared_ptr<LoadedRecordings> loadedRecordings;  // none: every launch loads
};

}  // namespace debug
}  // namespace brisel
