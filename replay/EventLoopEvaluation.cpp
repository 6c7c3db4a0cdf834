// Turns the emulator's state at a reported moment into the protocol frames
// and scopes that the session serves until the next moment. Runs on the
// replay thread with the emulator's state mutex held.

#include "replay/ReplayDebugEventLoop.h"

namespace brisel::debug {

namespace {

constexpr int kUnresolvedSourceReference = 666;
constexpr const char* kInternalFrameName = "internal";

bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

}  // namespace

void ReplayDebugEventLoop::evalLoop() {
    doEvalStack();
    doEvalScope();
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

void ReplayDebugEventLoop::doEvalScope() { topScopes.clear(); }

}  // namespace brisel::debug
