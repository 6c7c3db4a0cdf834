#include <iostream>
#include <memory>

#include "app/Modes.h"
#include "dap/Handler.h"
#include "dap/InputLoop.h"
#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "session/ReplayDebugSession.h"

namespace qxapp {

namespace {

using SessionCallback = void (brisel::debug::ReplayDebugSession::*)(std::string);

// A command the session serves beyond the fifteen of the protocol callbacks.
class SessionHandler : public vscode_debug::Handler {
  public:
    SessionHandler(brisel::debug::ReplayDebugSession& session, SessionCallback callback)
        : session(session), callback(callback) {}
    void handleMethod(std::string message) override { (session.*callback)(std::move(message)); }

  private:
    brisel::debug::ReplayDebugSession& session;
    SessionCallback callback;
};

// The editor sends stepOut and pause whatever the capabilities say, and waits
// for their answers.
void registerSessionHandlers(vscode_debug::JSONRPCDispatcher& dispatcher,
                             brisel::debug::ReplayDebugSession& session) {
    using brisel::debug::ReplayDebugSession;
    dispatcher.registerHandler(
        "stepOut", std::make_unique<SessionHandler>(session, &ReplayDebugSession::onStepOut));
    dispatcher.registerHandler(
        "pause", std::make_unique<SessionHandler>(session, &ReplayDebugSession::onPause));
}

}  // namespace

// Serves one debug session on stdin and stdout until stdin ends or the client
// disconnects; the session goes before the dispatcher, the dispatcher before
// the output channel. The session's destructor ends the replay thread.
int runAdapterMode() {
    vscode_debug::JSONOutput output(std::cout, std::cerr);
    vscode_debug::JSONRPCDispatcher dispatcher(std::make_unique<vscode_debug::Handler>());
    {
        brisel::debug::ReplayDebugSession session;
        vscode_debug::registerCallbackHandlers(dispatcher, output, session);
        registerSessionHandlers(dispatcher, session);
        vscode_debug::run(std::cin, output, dispatcher, session.isDone);
    }
    return 0;
}

}  // namespace qxapp
