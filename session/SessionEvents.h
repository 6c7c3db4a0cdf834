#pragma once
// The events the session writes: initialized when a launch succeeds, and
// the replay's stops, end and load progress, which the replay thread
// reports. A message that cannot be written is lost; nothing escapes to the
// replay thread.

#include <string>
#include <utility>
#include <vector>

#include "dap/MessageChannel.h"
#include "session/LoadProgressEvents.h"
#include "session/loop/ReplayDebugEventLoop.h"

namespace brisel::debug {

class SessionEvents : public ReplayEvents {
  public:
    explicit SessionEvents(vscode_debug::MessageChannel& channel)
        : channel(channel), loadProgress(channel) {}

    void initialized();
    // The capabilities that changed since the initialize response.
    void capabilities(const std::vector<std::pair<std::string, bool>>& changed);
    // The replay has one thread, id 1; a stop stops all of it.
    void stopped(const StopReport& report) override;
    void terminated() override;
    // The loads of replays started from now on show their progress, or not.
    void reportLoadProgress(bool on) { loadProgress.enable(on); }
    void loadStarted() override { loadProgress.started(); }
    void loadAdvanced(double done) override { loadProgress.advanced(done); }
    void loadEnded() override { loadProgress.ended(); }

  private:
    vscode_debug::MessageChannel& channel;
    LoadProgressEvents loadProgress;
};

}  // namespace brisel::debug
