#pragma once
// One adapter as the program wires it (output channel, message channel,
// dispatcher, session), writing into an OutputWatcher, launched on a small
// recording that is built once per process: the starting point of the fuzz
// targets that speak the protocol. Nothing here sleeps or polls: waits are
// on the watcher's condition variable, and end at the first stop or end.

#include <optional>
#include <ostream>
#include <string>

#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "dap/MessageChannel.h"
#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/OutputWatcher.h"
#include "session/ReplayDebugSession.h"

namespace qxfuzz {

// The small recording's work directory (ending with "/"), its execution id
// and a workspace holding its sources. Built at the first call.
struct SmallRecording {
    std::string workDirectory;
    std::string executionId;
    std::string workspace;
};
const SmallRecording& smallRecording();

// The body of one request with the given command, seq and arguments (JSON
// text; empty for none), and the same framed as the input loop reads it.
std::string requestBody(int seq, const std::string& command, const std::string& arguments);
std::string framedRequest(int seq, const std::string& command, const std::string& arguments);

// QX_FUZZ_FRESH_SESSIONS set: every input gets a session of its own, and
// every launch loads its recording, as a finding is replayed on its own.
bool freshSessions();

class SessionHarness {
  public:
    SessionHarness();
    // The members go in reverse order: the session first (it stops and
    // joins its replay thread), then the dispatcher and the channels.
    ~SessionHarness() = default;
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    // initialize, launch on the small recording, setBreakpoints on its main
    // source, configurationDone, then waits for the replay's first stop (a
    // replay that does not is a finding): the breakpoint on line 3, or with
    // time travel the recording's first moment, after which the goto
    // targets of line 5 of main.qx are asked for (its moment's id, 7, is
    // then valid for goto).
    void launchOnSmallRecording(bool timeTravel = false);
    // The breakpoints as the launch set them: lines 3 and 5 of main.qx, none
    // in lib.qx (the recording runs no other source).
    void restoreBreakpoints();
    // The environment description and the workspace as the launch gave
    // them, put back by a launch refused for its missing recording
    // directory: a refused launch replaces those two and nothing else.
    void restoreLaunchSettings();
    // Runs the input loop over the bytes as if they came on stdin.
    void feed(const std::string& bytes);
    // Hands one request body to the dispatcher, as the input loop does, and
    // returns how many responses it was answered with.
    int dispatch(const std::string& body);
    // Dispatches a request and returns its response (none when the session
    // wrote none).
    std::optional<nlohmann::json> call(int seq, const std::string& command,
                                       const std::string& arguments);
    // Waits until the replay thread reported one more stop or its end than
    // the counts given (a replay that does neither is a finding).
    void waitForNextStop(const OutputWatcher::Counts& before);
    // Waits until the replay reported moves more stops than the counts
    // given, or its end (a replay that does neither is a finding).
    void waitForStops(const OutputWatcher::Counts& before, int moves);

    OutputWatcher& output() { return watcher; }
    const OutputWatcher& output() const { return watcher; }
    bool done() const { return session.isDone; }

  private:
    OutputWatcher watcher;
    NullBuffer logSink;
    std::ostream messageStream{&watcher};
    std::ostream logStream{&logSink};
    vscode_debug::JSONOutput jsonOutput{messageStream, logStream};
    vscode_debug::MessageChannel channel{jsonOutput};
    vscode_debug::JSONRPCDispatcher dispatcher;
    brisel::debug::ReplayDebugSession session{channel};
};

}  // namespace qxfuzz
