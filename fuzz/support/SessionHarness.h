#pragma once
// One adapter as the program wires it (output channel, dispatcher, session),
// writing to nowhere, launched on a small recording that is built once per
// process: the starting point of the fuzz targets that speak the protocol.

#include <memory>
#include <string>

#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "session/ReplayDebugSession.h"

namespace qxfuzz {

class EventWatchingBuffer;

// The small recording's work directory (ending with "/"), its execution id
// and a workspace holding its sources. Built at the first call.
struct SmallRecording {
    std::string workDirectory;
    std::string executionId;
    std::string workspace;
};
const SmallRecording& smallRecording();

// The framed bytes of one request with the given command, seq and arguments
// (JSON text; empty for none).
std::string framedRequest(int seq, const std::string& command, const std::string& arguments);

class SessionHarness {
  public:
    SessionHarness();
    // Destroys the session first (which stops and joins a replay thread), then
    // the dispatcher and the output channel.
    ~SessionHarness();
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    // initialize, launch on the small recording, setBreakpoints on its main
    // source, configurationDone, then waits for the replay to stop at the
    // breakpoint.
    void launchOnSmallRecording();
    // Runs the input loop over the bytes as if they came on stdin.
    void feed(const std::string& bytes);
    // Hands one request body to the dispatcher, as the input loop does.
    void dispatch(const std::string& body);

  private:
    std::unique_ptr<EventWatchingBuffer> watcher;
    std::unique_ptr<std::ostream> nowhere;
    std::unique_ptr<vscode_debug::JSONOutput> output;
    std::unique_ptr<vscode_debug::JSONRPCDispatcher> dispatcher;
    std::unique_ptr<brisel::debug::ReplayDebugSession> session;
};

}  // namespace qxfuzz
