#pragma once
// What the replay event loop needs from the debug session: the configuration
// handshake, source resolution, the handle registries, the environment flags
// and the two events it reports. ReplayDebugSession implements it; tests use
// a fake. The event loop writes no JSON: it fills protocol records and calls
// these operations.

#include <memory>
#include <string>

#include "environment/EnvironmentInfo.h"
#include "replay/FileCache.h"
#include "symbols/HandlesDebug.h"
#include "symbols/ReplayStackFrame.h"

namespace brisel::debug {

class VariableContainerReplay;

using FrameHandles = HandlesDebug<std::shared_ptr<orvreplay::ReplayStackFrame>>;
using VariableHandles = HandlesDebug<std::shared_ptr<VariableContainerReplay>>;

class ReplayHost {
public:
    virtual ~ReplayHost() = default;

    // True once configurationDone has been handled; the replay thread does not
    // evaluate its first report before. Called on the replay thread.
    virtual bool isConfigured() const = 0;

    // Resolves a recorded source name to a workspace file. Called on the
    // replay thread only.
    virtual FileCache getFileInfo(std::string sourceName, bool useCache) = 0;

    // The events of the replay, written from the replay thread. Called with no
    // lock of the event loop held.
    virtual void SendStoppedEventEvent(std::string threadId, std::string reason,
                                       std::string text) = 0;
    virtual void SendTerminateEvent() = 0;

    // The launch's environment description (its debug_* flags).
    virtual const brisel::compile::EnvironmentInfo& getEnvironmentInfo() const = 0;

    // The registries behind frame ids and variable references, and the id of
    // the innermost frame of the last evaluated stop. The replay thread writes
    // them while it evaluates a moment, holding the emulator's state mutex;
    // the request thread must hold the same mutex while it uses them.
    virtual FrameHandles& frameHandles() = 0;
    virtual VariableHandles& variableHandles() = 0;
    virtual int getCurrentFrameId() const = 0;
    virtual void setCurrentFrameId(int frameId) = 0;
};

}  // namespace brisel::debug
