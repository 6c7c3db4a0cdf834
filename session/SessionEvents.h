#pragma once
// The events the session writes: initialized when a launch succeeds, and
// the replay's stops, end, load progress and a workspace without its
// sources, which the replay thread reports. The protocol's words for a stop are chosen here, where
// its event is written. A message that cannot be written is lost; nothing escapes to the replay
// thread.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "dap/MessageChannel.h"
#include "session/DeferredRequests.h"
#include "session/LoadProgressEvents.h"
#include "session/LogpointPrinter.h"
#include "session/loop/ReplayDebugEventLoop.h"

namespace brisel::debug {

// What a stopped event says of a stop: its reason ("step", "breakpoint",
// "data breakpoint", "pause", "entry", "goto", "restart") and description
// (empty: none). Without time travel every stop reads as a step.
struct StoppedWords {
    std::string reason;
    std::string description;
};
StoppedWords stoppedWordsOf(const StopReport& report, bool timeTravel);

class SessionEvents : public ReplayEvents {
  public:
    // A stop and the end are told once the printer has printed the
    // logpoints given it before; the end of a load frees the requests that
    // wait for it.
    SessionEvents(vscode_debug::MessageChannel& channel, LogpointPrinter& logpoints,
                  DeferredRequests& deferred)
        : channel(channel), logpoints(logpoints), deferred(deferred), loadProgress(channel) {}

    void initialized();
    // The capabilities that changed since the initialize response, and the
    // characters after which the console asks for completions.
    void capabilities(const std::vector<std::pair<std::string, bool>>& changed,
                      const std::vector<std::string>& completionTriggers);
    // The replay has one thread, id 1; a stop stops all of it.
    void stopped(const StopReport& report) override;
    void terminated() override;
    // A console line: which condition failed, where, when and why.
    void conditionFailed(const orvreplay::ConditionFault& fault,
                         const orvreplay::Timeline& timeline) override;
    // The loads of replays started from now on show their progress, or not.
    void reportLoadProgress(bool on) { loadProgress.enable(on); }
    // The stops of replays started from now on are worded for the
    // time-travel mode, or not.
    void wordStopsForTravel(bool on) { timeTravel = on; }
    void loadStarted() override { loadProgress.started(); }
    void loadAdvanced(double done) override { loadProgress.advanced(done); }
    void loadEnded(bool loaded) override {
        loadProgress.ended(loaded);
        deferred.loadEnds();
    }
    // One important output line.
    void workspaceLacksEverySource(const std::string& firstSource,
                                   const std::string& searched) override;

  private:
    vscode_debug::MessageChannel& channel;
    LogpointPrinter& logpoints;
    DeferredRequests& deferred;
    LoadProgressEvents loadProgress;
    // Set by the request thread before a replay starts, read by its thread.
    std::atomic<bool> timeTravel{false};
};

}  // namespace brisel::debug
