#pragma once
// A session stand-in for the event loop: sources resolve when their recorded
// name is in the known set, and every event is recorded for the test to wait
// on (each wait with a timeout).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "replay/ReplayHost.h"

namespace replaytest {

struct RecordedEvent {
    std::string name;  // "stopped" or "terminated"
    std::string threadId;
    std::string reason;
    std::string text;
};

class FakeReplayHost : public brisel::debug::ReplayHost {
public:
    explicit FakeReplayHost(std::set<std::string> knownSources = {})
        : knownSources(std::move(knownSources)) {}

    void setConfigured() { configured = true; }

    bool isConfigured() const override { return configured; }
    brisel::debug::FileCache getFileInfo(std::string sourceName, bool useCache) override;
    void SendStoppedEventEvent(std::string threadId, std::string reason,
                               std::string text) override;
    void SendTerminateEvent() override;
    const brisel::compile::EnvironmentInfo& getEnvironmentInfo() const override {
        return environment;
    }
    brisel::debug::FrameHandles& frameHandles() override { return frames; }
    brisel::debug::VariableHandles& variableHandles() override { return variables; }
    int getCurrentFrameId() const override { return currentFrameId; }
    void setCurrentFrameId(int frameId) override { currentFrameId = frameId; }

    // Waits until at least count events were recorded; false on timeout.
    bool waitForEvents(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<RecordedEvent> events() const;
    size_t eventCount() const;
    // Names the replay thread looked up, in order.
    std::vector<std::string> lookups() const;

    brisel::compile::EnvironmentInfo environment;

private:
    std::atomic<bool> configured{false};
    std::set<std::string> knownSources;
    brisel::debug::FrameHandles frames;
    brisel::debug::VariableHandles variables;
    int currentFrameId = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedEvent> recorded;
    std::vector<std::string> looked;
};

}  // namespace replaytest
