/*
 * Gives each debugger command its own handler type by instantiating one class template with a
 * different member function of ProtocolCallbacks. The aliases below are the whole list of pairings
 * between handler and callback. A handler keeps no request data, only a reference to the callbacks
 * object, so several handlers can share that object.
 */
#pragma once
// The fifteen command handlers and the catch-all for every other command:
// each forwards the request text untouched to one callback of
// ProtocolCallbacks.

#include <string>

#include "dap/Handler.h"
#include "dap/ProtocolCallbacks.h"

namespace vscode_debug {

// The callback is a template argument, so the pairing is fixed at compile time and is part of the
// type. A method used here must return void and take one std::string.
template <void (ProtocolCallbacks::*Callback)(std::string)>
class CallbackHandler : public Handler {
  public:
    explicit CallbackHandler(ProtocolCallbacks& callbacks) : callbacks(callbacks) {}
    void handleMethod(std::string message) override { (callbacks.*Callback)(message); }

  private:
    // Not owned: the callbacks object must outlive every handler built on it.
    ProtocolCallbacks& callbacks;
};

using InitializeHandler = CallbackHandler<&ProtocolCallbacks::onInitialize>;
using ConfigurationDoneHandler = CallbackHandler<&ProtocolCallbacks::onConfigurationDone>;
using LaunchHandler = CallbackHandler<&ProtocolCallbacks::onLaunch>;
using ThreadHandler = CallbackHandler<&ProtocolCallbacks::onThreads>;
using ContinueHandler = CallbackHandler<&ProtocolCallbacks::onContinue>;
using NextHandler = CallbackHandler<&ProtocolCallbacks::onNext>;
using StepInHandler = CallbackHandler<&ProtocolCallbacks::onStepInto>;
using DisconnectHandler = CallbackHandler<&ProtocolCallbacks::onDisconnect>;
using SetBreakPointtHandler = CallbackHandler<&ProtocolCallbacks::onSetBreakPoint>;
using StackTraceHandler = CallbackHandler<&ProtocolCallbacks::onStackTrace>;
using ScopeHandler = CallbackHandler<&ProtocolCallbacks::onScope>;
using VariablesHandler = CallbackHandler<&ProtocolCallbacks::onVariables>;
using EvaluateHandler = CallbackHandler<&ProtocolCallbacks::onEvaluate>;
using SetExceptionBreakpointsHandler =
    CallbackHandler<&ProtocolCallbacks::onSetExceptionBreakpoints>;
using SourceHandler = CallbackHandler<&ProtocolCallbacks::onSource>;
using UnsupportedCommandHandler = CallbackHandler<&ProtocolCallbacks::onUnsupportedCommand>;

}  // namespace vscode_debug
