#pragma once
// The debug session: answers the editor's protocol requests for one replayed
// execution. The road of every request, and the refusal of commands the
// adapter does not serve, live in SessionResponder.cpp; lifecycle requests in
// SessionLifecycle.cpp, breakpoints in SessionBreakpoints.cpp, execution
// control in SessionExecution.cpp, scopes, variables and evaluation in
// SessionInspection.cpp.

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dap/Protocol.h"
#include "dap/ProtocolCallbacks.h"
#include "environment/EnvironmentInfo.h"
#include "replay/FileCache.h"
#include "replay/ReplayDebugEventLoop.h"
#include "replay/ReplayHost.h"
#include "symbols/ScopeContainerReplay.h"
#include "symbols/VariableFactory.h"

namespace brisel {
namespace debug {

// What a successful launch points the replay at.
struct LaunchTarget {
    std::string databasePath;  // the launch's "ReplayTmpDir" followed by "tmp.rpl"
    std::string executionId;
};

class ReplayDebugSession : public vscode_debug::ProtocolCallbacks,
                           public ReplayHost,
                           public VariableFactory {
  public:
    ReplayDebugSession();
    ~ReplayDebugSession() override;
    ReplayDebugSession(const ReplayDebugSession&) = delete;
    ReplayDebugSession& operator=(const ReplayDebugSession&) = delete;

    void onInitialize(std::string request) override;
    void onConfigurationDone(std::string request) override;
    void onContinue(std::string request) override;
    void onNext(std::string request) override;
    void onStepInto(std::string request) override;
    void onScope(std::string request) override;
    void onThreads(std::string request) override;
    void onLaunch(std::string request) override;
    void onDisconnect(std::string request) override;
    void onSetBreakPoint(std::string request) override;
    void onStackTrace(std::string request) override;
    void onVariables(std::string request) override;
    void onEvaluate(std::string request) override;
    void onSetExceptionBreakpoints(std::string request) override;
    void onSource(std::string request) override;
    // Every command without a handler of its own: refused by name.
    void onUnsupportedCommand(std::string request) override;
    // Registered under "stepOut" and "pause" together with the replay engine.
    void onStepOut(std::string request);
    void onPause(std::string request);

    void SendInitializedEvent();
    // Called on the replay thread when the recorded timeline has ended.
    void SendTerminateEvent() override;
    // Called on the replay thread when the replay stops at a moment.
    void SendStoppedEventEvent(std::string threadId, std::string reason,
                               std::string text) override;

    // Source resolution (SessionSourceFiles.cpp): the workspace file of a
    // recorded source name. Replay thread only, apart from tests.
    FileCache getFileInfo(std::string sourceName, bool useCache) override;
    FileCache getFileInfoSingle(const std::string& folder, const std::string& sourceName,
                                bool useCache);
    FileCache getFileInfoMulti(const std::string& sourceName, bool useCache);

    // The rest of ReplayHost: the registries are used under the event loop's
    // state mutex (eventLoop->lockState()) by both threads.
    const compile::EnvironmentInfo& getEnvironmentInfo() const override { return environmentInfo; }
    FrameHandles& frameHandles() override { return frameRegistry; }
    VariableHandles& variableHandles() override { return variableRegistry; }
    int getCurrentFrameId() const override { return currentFrameId; }
    void setCurrentFrameId(int frameId) override { currentFrameId = frameId; }

    // --- inspection (SessionInspection.cpp): the factories containers call
    // back while they expand, under the replay's state mutex. Arrays and
    // objects get a container registered under a new reference.
    vscode_debug::Variable createVariable(ObjectValue value) override;
    vscode_debug::Variable createArrayVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) override;
    vscode_debug::Variable createObjetVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) override;

    // The target of the last successful launch; empty before one.
    const std::optional<LaunchTarget>& launchTarget() const { return launched; }
    const compile::EnvironmentInfo& environment() const { return environmentInfo; }
    const std::string& workspaceFolder() const { return workspace; }
    bool isConfigured() const override { return configured.load(); }

  private:
    // What a callback answers: the message to write, or null for no answer.
    using Answer = std::function<nlohmann::json(const nlohmann::json& request)>;

    // The one road of every request: parses the text, runs answer and writes
    // what it returns. Errors of the JSON library and the standard library
    // (a missing or mistyped member) become a failed response whose message
    // names the command and the member at fault.
    void answerRequest(const char* command, const std::string& text, const Answer& answer);
    void send(const nlohmann::json& message);
    nlohmann::json failedResponse(const vscode_debug::Request& request, const std::string& text);
    nlohmann::json notLaunchedResponse(const vscode_debug::Request& request);
    bool isLaunched() const { return launched.has_value(); }
    void retireEventLoop();
    void applyLaunchSettings(compile::EnvironmentInfo info, std::string folder, bool newReplay);

    // The launched path of each request, in the file of its concern.
    nlohmann::json answerLaunchedSetBreakpoints(const vscode_debug::SetBreakpointsRequest& r);
    nlohmann::json answerLaunchedContinue(const vscode_debug::ContinueRequest& r);
    nlohmann::json answerLaunchedNext(const vscode_debug::NextRequest& r);
    nlohmann::json answerLaunchedStepIn(const vscode_debug::StepInRequest& r);
    nlohmann::json answerLaunchedStepOut(const vscode_debug::Request& r);
    nlohmann::json answerLaunchedPause(const vscode_debug::Request& r);
    nlohmann::json answerLaunchedStackTrace(const vscode_debug::StackTraceRequest& r);
    nlohmann::json answerLaunchedScopes(const vscode_debug::ScopesRequest& r);
    nlohmann::json answerLaunchedVariables(const vscode_debug::VariablesRequest& r);
    nlohmann::json answerLaunchedEvaluate(const vscode_debug::EvaluateRequest& r);
    // Inspection helpers (SessionInspection.cpp), under the state mutex.
    void evaluateInFrame(vscode_debug::EvaluateResponseBody& body, int frameId,
                         const std::string& expression);
    ScopeVisibility scopeVisibility() const;
    // Answer of a launched-path request the replay engine does not serve yet.
    nlohmann::json replayUnavailableResponse(const vscode_debug::Request& request);

    // Set by configurationDone on the request thread; the replay thread waits
    // for it before it evaluates its first stop.
    std::atomic<bool> configured{false};
    compile::EnvironmentInfo environmentInfo;
    // Folders separated by ";"; selects multi-folder source resolution.
    std::string workspaceFolderList;
    // The launch argument "workspace": the folder searched for source files.
    std::string workspace;
    std::optional<LaunchTarget> launched;

    // Created by a successful launch. A later launch retires the loop it
    // replaces: shut down but kept, since frames registered under earlier
    // handles still point at its emulator. Request thread only.
    std::unique_ptr<ReplayDebugEventLoop> eventLoop;
    std::vector<std::unique_ptr<ReplayDebugEventLoop>> retiredEventLoops;
    // Written by the replay thread while it evaluates a moment, read by the
    // request thread: both under the event loop's state mutex.
    FrameHandles frameRegistry;
    VariableHandles variableRegistry;
    int currentFrameId = 0;
    // Resolved recorded source names, found or not; replay thread only.
    std::unordered_map<std::string, FileCache> fileCache;
};

}  // namespace debug
}  // namespace brisel
