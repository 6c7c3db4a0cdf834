/*
 * Turns a request body into one JSON tree and passes it by reference to the handler stored for its
 * command, or else to the unknown handler. The handler runs before call returns, and the tree
 * lives only that long.
 */
#include "dap/JSONRPCDispatcher.h"

#include <nlohmann/json.hpp>

namespace vscode_debug {

void JSONRPCDispatcher::registerHandler(const std::string& command,
                                        std::unique_ptr<Handler> handler) {
    handlers[command] = std::move(handler);
}

void JSONRPCDispatcher::setUnknownHandler(std::unique_ptr<Handler> handler) {
    unknownHandler = std::move(handler);
}

bool JSONRPCDispatcher::call(const char* body, std::size_t length) {
    const auto request = nlohmann::json::parse(body, body + length, nullptr,
                                               /*allow_exceptions=*/false);
    if (!request.is_object()) return false;  // also what a parse error gives
    const auto command = request.find("command");
    if (command == request.end() || !command->is_string()) return false;
    const auto handler = handlers.find(command->get<std::string>());
    if (handler != handlers.end()) {
        handler->second->handleMethod(request);
    } else if (unknownHandler) {
        unknownHandler->handleMethod(request);
    }
    // True means well formed, not handled: a command with neither handler gives true as well.
    return true;
}

}  // namespace vscode_debug
