#pragma once
// Routes each request body to the handler registered for its "command".

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "dap/Handler.h"

namespace vscode_debug {

class JSONOutput;
class ProtocolCallbacks;

class JSONRPCDispatcher {
  public:
    explicit JSONRPCDispatcher(std::unique_ptr<Handler> unknownHandler);

    // A handler already registered under the command is destroyed and replaced.
    void registerHandler(const std::string& command, std::unique_ptr<Handler> handler);
    // Replaces (and destroys) the handler of every command nobody registered.
    void setUnknownHandler(std::unique_ptr<Handler> handler);

    // False when the body is not a JSON object with a string "command". A
    // command nobody registered goes to the unknown-command handler and
    // still answers true.
    bool call(const char* body, std::size_t length);

  private:
    // Exact, case-sensitive commands; only read once set-up is over.
    std::unordered_map<std::string, std::unique_ptr<Handler>> handlers;
    std::unique_ptr<Handler> unknownHandler;
};

// Registers the fifteen command handlers bound to the callbacks and makes
// onUnsupportedCommand the unknown-command handler, then gives the callbacks
// the output channel.
void registerCallbackHandlers(JSONRPCDispatcher& dispatcher, JSONOutput& output,
                              ProtocolCallbacks& callbacks);

}  // namespace vscode_debug
