#pragma once
// The session's side of the replay engine, for fuzzing the engine without
// threads: every recorded source name resolves, every event is dropped, every
// scope is shown, and arrays and objects get containers of their own.

#include "replay/ReplayHost.h"
#include "symbols/VariableContainerReplay.h"
#include "symbols/VariableFactory.h"

namespace qxfuzz {

class FuzzReplayHost : public brisel::debug::ReplayHost, public brisel::debug::VariableFactory {
  public:
    FuzzReplayHost();

    bool isConfigured() const override { return true; }
    brisel::debug::FileCache getFileInfo(std::string sourceName, bool useCache) override;
    void SendStoppedEventEvent(std::string, std::string, std::string) override {}
    void SendTerminateEvent() override {}
    const brisel::compile::EnvironmentInfo& getEnvironmentInfo() const override { return environment; }
    brisel::debug::FrameHandles& frameHandles() override { return frames; }
    brisel::debug::VariableHandles& variableHandles() override { return variables; }
    int getCurrentFrameId() const override { return currentFrameId; }
    void setCurrentFrameId(int frameId) override { currentFrameId = frameId; }

    vscode_debug::Variable createVariable(brisel::debug::ObjectValue value) override;
    vscode_debug::Variable createArrayVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<brisel::debug::ObjectValue>> children) override;
    vscode_debug::Variable createObjetVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<brisel::debug::ObjectValue>> children) override;

  private:
    brisel::compile::EnvironmentInfo environment;
    brisel::debug::FrameHandles frames;
    brisel::debug::VariableHandles variables;
    int currentFrameId = 0;
};

}  // namespace qxfuzz
