// initialize, launch, configurationDone, threads, disconnect and source, and
// the events that frame a debug session.

#include <stdexcept>

#include "dap/JsonMapping.h"
#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

constexpr int kMainThreadId = 1;
const char* const kMainThreadName = "main";
const char* const kDatabaseFileName = "tmp.rpl";

dap::Capabilities replayCapabilities() {
    dap::Capabilities capabilities;
    capabilities.supportsConfigurationDoneRequest = true;
    capabilities.supportsEvaluateForHovers = true;
    capabilities.supportsDelayedStackTraceLoading = true;
    return capabilities;
}

std::string missingPropertyText(const std::string& property) {
    return "Property '" + property + "' is missing or empty.";
}

// Reads one launch argument when present; a value of the wrong JSON type is
// an error naming "arguments.<key>".
template <typename T>
bool readLaunchArgument(const json& arguments, const char* key, T& out) {
    const auto it = arguments.find(key);
    if (it == arguments.end()) return false;
    try {
        dap::mapping::readMember(*it, key, out);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(dap::mapping::prefixMemberPath("arguments", e.what()));
    }
    return true;
}

}  // namespace

void ReplayDebugSession::onInitialize(std::string request) {
    answerRequest("initialize", request, [](const json& j) -> json {
        dap::InitializeResponse response(j.get<dap::InitializeRequest>());
        response.body = replayCapabilities();
        return response;
    });
}

void ReplayDebugSession::onLaunch(std::string request) {
    answerRequest("launch", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::LaunchRequest>();  // "noDebug" is read, not used
        const json& arguments = j.at("arguments");
        dap::Response response(typed);
        LaunchTarget target;
        std::string replayDirectory;
        if (readLaunchArgument(arguments, "ReplayTmpDir", replayDirectory))
            target.databasePath = replayDirectory + kDatabaseFileName;
        else
            PrepareErrorResponse(response, dap::kRequestErrorId,
                                 missingPropertyText("ReplayTmpDir"));
        if (!readLaunchArgument(arguments, "replayExecId", target.executionId))
            PrepareErrorResponse(response, dap::kRequestErrorId,
                                 missingPropertyText("replayExecId"));
        std::string description;
        if (!readLaunchArgument(arguments, "enviromentInfo", description))
            PrepareErrorResponse(response, dap::kRequestErrorId,
                                 missingPropertyText("enviromentInfo"));
        compile::EnvironmentInfo info = compile::enviromentInfoFromJson(description);
        // The replay always runs to the first breakpoint; the flag is only checked.
        bool stopOnEntry = false;
        readLaunchArgument(arguments, "stopOnEntry", stopOnEntry);
        std::string folder = workspace;
        readLaunchArgument(arguments, "workspace", folder);
        if (response.success) retireEventLoop();
        applyLaunchSettings(std::move(info), std::move(folder), response.success);
        if (response.success) {
            launched = target;
            eventLoop = std::make_unique<ReplayDebugEventLoop>(target.databasePath,
                                                               target.executionId, this);
            SendInitializedEvent();
        }
        return response;
    });
}

void ReplayDebugSession::onConfigurationDone(std::string request) {
    answerRequest("configurationDone", request, [this](const json& j) -> json {
        const auto typed = j.get<dap::ConfigurationDoneRequest>();
        if (!isLaunched()) return notLaunchedResponse(typed);
        eventLoop->sendAllBreakPointToEmulator();
        eventLoop->startEmulation();
        configured = true;
        return dap::Response(typed);
    });
}

void ReplayDebugSession::onThreads(std::string request) {
    answerRequest("threads", request, [this](const json& j) -> json {
        dap::ThreadsResponse response(j.get<dap::Request>());
        response.seq = getNextSequenceNumber();
        response.body.threads.push_back(dap::Thread{kMainThreadId, kMainThreadName});
        return response;
    });
}

// The client is done with the session whatever the request holds: after the
// answer the replay stops and the input loop ends, as when stdin ends.
void ReplayDebugSession::onDisconnect(std::string request) {
    answerRequest("disconnect", request,
                  [](const json& j) -> json { return dap::Response(j.get<dap::Request>()); });
    if (eventLoop) eventLoop->shutdown();
    isDone = true;
}

// Sources are never served by the adapter: the editor opens them from the
// workspace, so a request for one names a source the workspace lacks.
void ReplayDebugSession::onSource(std::string request) {
    answerRequest("source", request, [this](const json& j) -> json {
        return failedResponse(j.get<dap::Request>(),
                              "source: the source is not available because the workspace "
                              "does not hold it");
    });
}

void ReplayDebugSession::SendInitializedEvent() {
    dap::InitializedEvent event;
    event.seq = getNextSequenceNumber();
    send(event);
}

// Runs on the replay thread: a message that cannot be written is lost and
// nothing escapes.
void ReplayDebugSession::SendTerminateEvent() {
    try {
        dap::TerminatedEvent event;
        event.seq = getNextSequenceNumber();
        send(event);
    } catch (...) {
    }
}

// The replay thread of a loop being replaced is ended first; the loop itself
// is kept, as frames registered from it point at its emulator.
void ReplayDebugSession::retireEventLoop() {
    if (!eventLoop) return;
    eventLoop->shutdown();
    retiredEventLoops.push_back(std::move(eventLoop));
}

// A replay thread still running (after a failed launch) reads these while it
// holds the state mutex. A new replay starts with an empty cache, as its
// workspace may differ.
void ReplayDebugSession::applyLaunchSettings(compile::EnvironmentInfo info, std::string folder,
                                             bool newReplay) {
    std::unique_lock<std::mutex> state;
    if (eventLoop) state = eventLoop->lockState();
    environmentInfo = std::move(info);
    workspace = std::move(folder);
    // The editor's workspace folders, separated by ";", when the environment
    // description names them: searched folder by folder in place of "workspace".
    workspaceFolderList = environmentInfo.workspaceFolders;
    if (newReplay) fileCache.clear();
}

}  // namespace debug
}  // namespace brisel
