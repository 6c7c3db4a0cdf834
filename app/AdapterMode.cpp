#include <iostream>
#include <memory>

#include "app/Modes.h"
#include "dap/InputLoop.h"
#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "session/ReplayDebugSession.h"

namespace qxapp {

// Serves one debug session on stdin and stdout until stdin ends; the session
// goes before the dispatcher, the dispatcher before the output channel.
int runAdapterMode() {
    vscode_debug::JSONOutput output(std::cout, std::cerr);
    vscode_debug::JSONRPCDispatcher dispatcher(std::make_unique<vscode_debug::Handler>());
    {
        brisel::debug::ReplayDebugSession session;
        vscode_debug::registerCallbackHandlers(dispatcher, output, session);
        vscode_debug::run(std::cin, output, dispatcher, session.isDone);
    }
    return 0;
}

}  // namespace qxapp
