// initialize, launch, configurationDone, threads, disconnect and source.

#include <stdexcept>

#include "dap/JsonMapping.h"
#include "replay/engine/RecordingCheck.h"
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

// Why the launch's recording cannot be replayed, or the empty string: asked
// of the recording itself before the launch is answered, never by waiting
// for its load (a valid index of the execution answers for its moments). A
// missing file whose directory text lacks its final "/" says so, since the
// file name is glued to it.
std::string replayProblem(const std::string& replayDirectory, const LaunchTarget& target,
                          const orvreplay::index::IndexSettings& index) {
    std::string problem = orvreplay::recordingProblem(target.databasePath, target.executionId,
                                                      orvreplay::RecordingUse::Replay, &index);
    const bool glued = !replayDirectory.empty() && replayDirectory.back() != '/';
    if (glued && problem.rfind("no recording at ", 0) == 0)
        problem += " (ReplayTmpDir does not end in \"/\")";
    return problem;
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

// The index settings of the environment, then of the launch: "index" false
// turns the index file off for the session, "indexCacheLimit" (bytes) sets
// the cache folder's size.
orvreplay::index::IndexSettings indexSettingsOf(const json& arguments) {
    orvreplay::index::IndexSettings settings = orvreplay::index::indexSettingsFromEnvironment();
    bool useIndex = true;
    if (readLaunchArgument(arguments, "index", useIndex) && !useIndex) settings.enabled = false;
    const auto limit = arguments.find("indexCacheLimit");
    if (limit != arguments.end()) {
        if (!limit->is_number_unsigned())
            throw std::invalid_argument("arguments.indexCacheLimit must be a number of bytes");
        settings.cacheLimit = limit->get<std::uint64_t>();
    }
    return settings;
}

ScopeVisibility visibilityOf(const compile::EnvironmentInfo& environment) {
    ScopeVisibility visibility;
    visibility.statics = environment.debug_showStatics;
    visibility.privates = environment.debug_showPrivates;
    visibility.publics = environment.debug_showPublic;
    return visibility;
}

}  // namespace

json ReplayDebugSession::initialize(const dap::InitializeRequest& r) {
    clientShowsProgress = r.arguments.supportsProgressReporting;
    linesFrom1 = r.arguments.linesStartAt1;
    columnsFrom1 = r.arguments.columnsStartAt1;
    dap::InitializeResponse response(r);
    response.body = replayCapabilities();
    return response;
}

// The three required properties are each checked; a launch missing several
// is answered once, with the message of the last one missing.
json ReplayDebugSession::launch(const dap::LaunchRequest& r) {
    dap::Response response(r);
    if (!launchWith(r.arguments.all, response)) return response;
    // The client learns what the mode adds before initialized invites its
    // breakpoints (conditions, hit conditions, log messages).
    if (timeTravel) announceTravelCapabilities();
    events.initialized();
    return response;
}

bool ReplayDebugSession::launchWith(const json& arguments, dap::Response& response) {
    LaunchTarget target;
    std::string replayDirectory;
    if (readLaunchArgument(arguments, "ReplayTmpDir", replayDirectory))
        target.databasePath = replayDirectory + kDatabaseFileName;
    else
        dap::PrepareErrorResponse(response, dap::kRequestErrorId,
                                  missingPropertyText("ReplayTmpDir"));
    if (!readLaunchArgument(arguments, "replayExecId", target.executionId))
        dap::PrepareErrorResponse(response, dap::kRequestErrorId,
                                  missingPropertyText("replayExecId"));
    std::string description;
    if (!readLaunchArgument(arguments, "enviromentInfo", description))
        dap::PrepareErrorResponse(response, dap::kRequestErrorId,
                                  missingPropertyText("enviromentInfo"));
    compile::EnvironmentInfo info = compile::enviromentInfoFromJson(description);
    // Without time travel the replay always runs to the first breakpoint:
    // the flag is only checked.
    bool entry = false;
    readLaunchArgument(arguments, "stopOnEntry", entry);
    bool travel = false;
    readLaunchArgument(arguments, "timeTravel", travel);
    readLaunchArgument(arguments, "workspace", workspace);
    const orvreplay::index::IndexSettings index = indexSettingsOf(arguments);
    environmentInfo = std::move(info);
    if (!response.success) return false;
    const std::string problem = replayProblem(replayDirectory, target, index);
    if (!problem.empty()) {
        dap::PrepareErrorResponse(response, dap::kRequestErrorId, problem);
        return false;
    }
    launched = target;
    indexSettings = index;
    // The mode stays on for the session once a launch turned it on.
    timeTravel = timeTravel || travel;
    stopOnEntry = entry;
    if (timeTravel) channel.renumberEveryMessage();
    startReplay(target);
    return true;
}

void ReplayDebugSession::announceTravelCapabilities() {
    events.capabilities({{"supportsStepBack", true},
                         {"supportsTerminateRequest", true},
                         {"supportsGotoTargetsRequest", true},
                         {"supportsRestartFrame", true},
                         {"supportsRestartRequest", true},
                         {"supportsLoadedSourcesRequest", true},
                         {"supportsCompletionsRequest", true},
                         {"supportsConditionalBreakpoints", true},
                         {"supportsHitConditionalBreakpoints", true},
                         {"supportsLogPoints", true},
                         {"supportsBreakpointLocationsRequest", true},
                         {"supportsDataBreakpoints", true},
                         {"supportsClipboardContext", true}},
                        {":", "["});
}

void ReplayDebugSession::startReplay(const LaunchTarget& target) {
    int32_t firstFrameId = FrameHandles::kFirstHandle;
    int32_t firstReference = VariableHandles::kFirstHandle;
    if (inspector) {
        firstFrameId = inspector->nextFrameId();
        firstReference = inspector->nextReference();
    }
    stopReplay();
    logpointsPrinted = false;
    // The editor's workspace folders, separated by ";", when the environment
    // description names them: searched folder by folder in place of "workspace".
    files = std::make_shared<WorkspaceFiles>(workspace, environmentInfo.workspaceFolders);
    ReplaySettings settings;
    settings.databasePath = target.databasePath;
    settings.executionId = target.executionId;
    settings.ignoreSourceNotFound = environmentInfo.debug_ignoreSourceNotFound;
    settings.timeTravel = timeTravel;
    settings.loadedRecordings = loadedRecordings;
    settings.index = indexSettings;
    // Only the time-travel mode shows the load, which starts at the launch.
    events.reportLoadProgress(timeTravel && clientShowsProgress);
    events.wordStopsForTravel(timeTravel);
    eventLoop = std::make_unique<ReplayDebugEventLoop>(std::move(settings), files, events);
    inspector = std::make_unique<StopInspector>(visibilityOf(environmentInfo), firstFrameId,
                                                firstReference, timeTravel);
    if (timeTravel) startLoading();
}

void ReplayDebugSession::startLoading() {
    if (eventLoop->started()) return;
    // Only the time-travel mode's requests read the loaded recording:
    // without it nothing waits for the load.
    const bool requestsWait = timeTravel;
    // Before the thread starts, so that the end of its load comes after.
    if (requestsWait) deferred.loadStarts();
    eventLoop->start();
    if (requestsWait && !eventLoop->started()) deferred.loadEnds();
}

// The inspector's frames point into the event loop's emulator: both go,
// the replay thread first.
void ReplayDebugSession::stopReplay() {
    // The printer's job may wait for the load: shutting down frees it.
    if (eventLoop) logpoints.cancel([this] { eventLoop->shutdown(); });
    inspector.reset();
    eventLoop.reset();
    // Its thread, joined, said so already unless it never started.
    deferred.loadEnds();
}

json ReplayDebugSession::configurationDone(const dap::ConfigurationDoneRequest& r) {
    startLoading();
    configurationPending = true;
    return dap::Response(r);
}

// After the configurationDone response, so that it comes before any stop:
// the logpoints set so far print, then the first run starts, to the first
// breakpoint, or with time travel and stopOnEntry to the first moment the
// workspace can show.
void ReplayDebugSession::afterConfiguration() {
    if (!configurationPending || !eventLoop) return;
    configurationPending = false;
    if (timeTravel) {
        printLogpoints(registeredLogpoints());
        logpointsPrinted = true;
    }
    using Kind = orvreplay::ReplayCommand::Kind;
    eventLoop->configure(
        {timeTravel && stopOnEntry ? Kind::Entry : Kind::Continue, orvreplay::kBeforeFirstMoment});
}

json ReplayDebugSession::threads(const dap::Request& r) {
    dap::ThreadsResponse response(r);
    response.body.threads.push_back(dap::Thread{kMainThreadId, kMainThreadName});
    return response;
}

// Answered; then the replay stops and the input loop ends, as when stdin
// ends.
json ReplayDebugSession::disconnect(const dap::Request& r) { return dap::Response(r); }

void ReplayDebugSession::afterDisconnect() {
    deferred.dropWaiting("the client disconnected before it was answered");
    stopReplay();
    isDone = true;
}

// Sources are never served by the adapter: the editor opens them from the
// workspace, so a request for one names a source the workspace lacks.
json ReplayDebugSession::source(const dap::Request& r) {
    return channel.failedResponse(
        r, "source: the source is not available because the workspace does not hold it");
}

}  // namespace debug
}  // namespace brisel
