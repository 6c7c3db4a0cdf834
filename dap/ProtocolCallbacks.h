#pragma once
// The interface the debug session implements: one callback per command, each
// taking the full request text and writing its own response.

#include <atomic>
#include <cstdint>
#include <string>

#include "dap/ProtocolMessages.h"

namespace vscode_debug {

class JSONOutput;

// The id that accompanies every failed request.
constexpr int kRequestErrorId = 3001;

class ProtocolCallbacks {
  public:
    virtual ~ProtocolCallbacks() = default;

    virtual void onInitialize(std::string request) = 0;
    virtual void onConfigurationDone(std::string request) = 0;
    virtual void onContinue(std::string request) = 0;
    virtual void onNext(std::string request) = 0;
    virtual void onStepInto(std::string request) = 0;
    virtual void onScope(std::string request) = 0;
    virtual void onThreads(std::string request) = 0;
    virtual void onLaunch(std::string request) = 0;
    virtual void onDisconnect(std::string request) = 0;
    virtual void onSetBreakPoint(std::string request) = 0;
    virtual void onStackTrace(std::string request) = 0;
    virtual void onVariables(std::string request) = 0;
    virtual void onEvaluate(std::string request) = 0;
    virtual void onSetExceptionBreakpoints(std::string request) = 0;
    virtual void onSource(std::string request) = 0;
    // A request whose command has no handler of its own: the dispatcher's
    // catch-all, so that every request gets an answer.
    virtual void onUnsupportedCommand(std::string request) = 0;

    void setJsonOutPut(JSONOutput* output) { jsonOutput = output; }

    // Hands out 2, 3, 4, ...; safe to call from the request thread and the
    // replay thread at once.
    int getNextSequenceNumber() { return ++sequenceNumber; }

    // Marks the response as failed with the text as its message; seq, type,
    // request_seq and command stay as they were. The caller writes it.
    static void PrepareErrorResponse(Response& response, int id, const std::string& text);

    // When true after a message, the input loop stops; set by the request
    // thread (disconnect), read by it alone.
    bool isDone = false;
    // The last sequence number handed out.
    std::atomic<std::int32_t> sequenceNumber{1};
    // Not owned; set by registerCallbackHandlers before any request is read.
    JSONOutput* jsonOutput = nullptr;
};

}  // namespace vscode_debug
