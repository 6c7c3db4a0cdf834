// Turns the emulator's state at a reported moment into the protocol frames
// and scopes that the session serves until the next moment (replay thread,
// with the emulator's state mutex held), and evaluates watch expressions in
// the innermost frame of that moment (request thread, same mutex).

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>

#include "replay/ReplayDebugEventLoop.h"
#include "symbols/EvaluateContainerReplay.h"
#include "symbols/ScopeContainerReplay.h"

namespace brisel::debug {

namespace {

constexpr int kUnresolvedSourceReference = 666;
constexpr const char* kInternalFrameName = "internal";

bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

void logWatchEntry(const std::string& text) {
    try {
        boost::log::sources::severity_logger<boost::log::trivial::severity_level> logger;
        BOOST_LOG_SEV(logger, boost::log::trivial::error) << text;
    } catch (...) {
        // A failing log never fails the evaluation.
    }
}

// An empty array has nothing to expand; an object always has its view.
bool isExpandable(const ObjectValue& value) {
    return (value.isArray() && value.getChildCount() > 0) || value.isObject();
}

}  // namespace

void ReplayDebugEventLoop::evalLoop() {
    FrameHandles& frames = session->frameHandles();
    VariableHandles& containers = session->variableHandles();
    if (!reportKept) {
        frames.releaseRange(reportFrames.first, reportFrames.end);
        containers.releaseRange(reportContainers.first, reportContainers.end);
    }
    reportFrames.first = frames.peekNextHandle();
    reportContainers.first = containers.peekNextHandle();
    doEvalStack();
    doEvalScope();
    reportFrames.end = frames.peekNextHandle();
    reportContainers.end = containers.peekNextHandle();
    reportKept = false;
}

vscode_debug::StackFrame ReplayDebugEventLoop::makeFrame(const orvreplay::ReplayStackFrame& frame,
                                                         int id, const FileCache* resolved) const {
    vscode_debug::StackFrame result;
    result.id = id;
    result.line = frame.getLine();
    result.column = 1;
    if (resolved != nullptr) {
        result.name = frame.getFunctionName();
        result.source.name = resolved->fileName;
        result.source.path = resolved->path;
        result.source.sourceReference = 0;
        return result;
    }
    result.name = isInternalSource(frame.getSourceName()) ? kInternalFrameName
                                                          : frame.getFunctionName();
    result.source.name = frame.getSourceName();
    result.source.path = frame.getSourceName();
    result.source.sourceReference = kUnresolvedSourceReference;
    return result;
}

void ReplayDebugEventLoop::doEvalStack() {
    const auto stack = emulator->getStackTrace();
    topFrames.clear();
    callerFrames.clear();
    bool ignoreUnresolved = session->getEnvironmentInfo().debug_ignoreSourceNotFound;
    bool firstFrame = true;
    for (const auto& frame : stack) {
        if (frame->getSourceName().empty() && frame->getLine() == 0) continue;
        frame->setEmulator(emulator.get());
        // The frame's own recorded level selects its variables, so recordings
        // whose outermost level is not 0, or whose levels skip, still show
        // each frame's own locals.
        frame->setFrameLevel(frame->getStackLevel());
        const int id = session->frameHandles().create(frame);

        FileCache resolved;
        if (!isInternalSource(frame->getSourceName())) {
            resolved = session->getFileInfo(frame->getSourceName(), true);
        }
        if (!resolved.found() && ignoreUnresolved) break;
        const vscode_debug::StackFrame listed =
            makeFrame(*frame, id, resolved.found() ? &resolved : nullptr);
        if (firstFrame) {
            session->setCurrentFrameId(id);
            topFrames.push_back(listed);
        } else {
            callerFrames.push_back(listed);
        }
        firstFrame = false;
        ignoreUnresolved = false;
    }
}

void ReplayDebugEventLoop::doEvalScope() {
    topScopes.clear();
    const auto frame = session->frameHandles().get(session->getCurrentFrameId());
    if (!frame) return;
    const compile::EnvironmentInfo& environment = session->getEnvironmentInfo();
    ScopeVisibility visibility;
    visibility.statics = environment.debug_showStatics;
    visibility.privates = environment.debug_showPrivates;
    visibility.publics = environment.debug_showPublic;
    topScopes = listFrameScopes(frame, visibility, session->variableHandles());
}

bool ReplayDebugEventLoop::getWatchExpressionValue(vscode_debug::EvaluateResponseBody& body,
                                                   std::string expression) {
    // Always the innermost frame of the last report, whatever frame the
    // editor named: the engine evaluates in its current function and source.
    const auto frame = session->frameHandles().get(session->getCurrentFrameId());
    if (!frame) return false;
    // The frame upper-cases the name and turns a leading "::" into "SELF:".
    const std::shared_ptr<ObjectValue> value = frame->getExpressionValue(std::move(expression));
    if (isExpandable(*value)) {
        const int reference = session->variableHandles().create(
            std::make_shared<EvaluateContainerReplay>(value->getName(), value, frame));
        value->setVariablesReference(reference);
    }
    body.result = value->getValueForUI();
    body.variablesReference = value->getVariablesReference();
    logWatchEntry("getWatchExpressionValue2");
    logWatchEntry(std::to_string(body.variablesReference));
    return true;
}

}  // namespace brisel::debug
