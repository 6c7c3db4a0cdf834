#include <unistd.h>

#include <iostream>

#include "app/Modes.h"
#include "app/Usage.h"
#include "dap/InputLoop.h"
#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "dap/MessageChannel.h"
#include "session/ReplayDebugSession.h"

namespace qxapp {

// Serves one debug session on stdin and stdout until stdin ends or the client
// disconnects; the session goes before the dispatcher that calls it, the
// dispatcher before the output channel. The session's destructor ends the
// replay thread.
int runAdapterMode() {
    // Editors start the adapter on pipes; a terminal means a person did.
    if (isatty(STDIN_FILENO) == 1) std::cerr << terminalHintLine() << std::endl;
    vscode_debug::JSONOutput output(std::cout, std::cerr);
    vscode_debug::MessageChannel channel(output);
    vscode_debug::JSONRPCDispatcher dispatcher;
    {
        brisel::debug::ReplayDebugSession session(channel);
        session.registerRequests(dispatcher);
        vscode_debug::run(std::cin, output, dispatcher, session.isDone);
    }
    return 0;
}

}  // namespace qxapp
