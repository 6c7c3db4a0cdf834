#include "dap/JSONRPCDispatcher.h"

#include <nlohmann/json.hpp>

#include "dap/CommandHandlers.h"
#include "dap/JSONOutput.h"

namespace vscode_debug {

JSONRPCDispatcher::JSONRPCDispatcher(std::unique_ptr<Handler> unknownHandler)
    : unknownHandler(std::move(unknownHandler)) {}

void JSONRPCDispatcher::registerHandler(const std::string& command,
                                        std::unique_ptr<Handler> handler) {
    handlers[command] = std::move(handler);
}

void JSONRPCDispatcher::setUnknownHandler(std::unique_ptr<Handler> handler) {
    unknownHandler = std::move(handler);
}

bool JSONRPCDispatcher::call(const char* body, std::size_t length) {
    std::string text(body, length);
    const auto request = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) return false;  // also what a parse error gives
    const auto command = request.find("command");
    if (command == request.end() || !command->is_string()) return false;
    const auto handler = handlers.find(command->get<std::string>());
    if (handler != handlers.end())
        handler->second->handleMethod(std::move(text));
    else if (unknownHandler)
        unknownHandler->handleMethod(std::move(text));
    return true;
}

void registerCallbackHandlers(JSONRPCDispatcher& dispatcher, JSONOutput& output,
                              ProtocolCallbacks& callbacks) {
    dispatcher.registerHandler("initialize", std::make_unique<InitializeHandler>(callbacks));
    dispatcher.registerHandler("configurationDone",
                               std::make_unique<ConfigurationDoneHandler>(callbacks));
    dispatcher.registerHandler("launch", std::make_unique<LaunchHandler>(callbacks));
    dispatcher.registerHandler("threads", std::make_unique<ThreadHandler>(callbacks));
    dispatcher.registerHandler("continue", std::make_unique<ContinueHandler>(callbacks));
    dispatcher.registerHandler("next", std::make_unique<NextHandler>(callbacks));
    dispatcher.registerHandler("stepIn", std::make_unique<StepInHandler>(callbacks));
    dispatcher.registerHandler("disconnect", std::make_unique<DisconnectHandler>(callbacks));
    dispatcher.registerHandler("setBreakpoints",
                               std::make_unique<SetBreakPointtHandler>(callbacks));
    dispatcher.registerHandler("stackTrace", std::make_unique<StackTraceHandler>(callbacks));
    dispatcher.registerHandler("scopes", std::make_unique<ScopeHandler>(callbacks));
    dispatcher.registerHandler("variables", std::make_unique<VariablesHandler>(callbacks));
    dispatcher.registerHandler("evaluate", std::make_unique<EvaluateHandler>(callbacks));
    dispatcher.registerHandler("setExceptionBreakpoints",
                               std::make_unique<SetExceptionBreakpointsHandler>(callbacks));
    dispatcher.registerHandler("source", std::make_unique<SourceHandler>(callbacks));
    dispatcher.setUnknownHandler(std::make_unique<UnsupportedCommandHandler>(callbacks));
    callbacks.setJsonOutPut(&output);
}

}  // namespace vscode_debug
