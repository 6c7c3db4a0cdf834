#pragma once
// Parses each request body once and routes it to the handler registered for
// its "command".

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "dap/Handler.h"

namespace vscode_debug {

class JSONRPCDispatcher {
  public:
    // A handler already registered under the command is destroyed and replaced.
    void registerHandler(const std::string& command, std::unique_ptr<Handler> handler);
    // The handler of every command nobody registered (none: such requests
    // are dropped).
    void setUnknownHandler(std::unique_ptr<Handler> handler);

    // False when the body is not a JSON object with a string "command".
    bool call(const char* body, std::size_t length);

  private:
    // Exact, case-sensitive commands; only read once set-up is over.
    std::unordered_map<std::string, std::unique_ptr<Handler>> handlers;
    std::unique_ptr<Handler> unknownHandler;
};

}  // namespace vscode_debug
