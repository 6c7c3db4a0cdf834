#pragma once
// The progress of the recording's load, for a client that shows progress:
// progressStart when a load starts, progressUpdate with the percentage done
// every quarter of a second while it lasts, and when it is over one last
// update where it ended (100 when it loaded) unless the client saw that
// already, then progressEnd.
// The updates come from a thread of their own, so a stretch of the load that
// tells nothing new still shows. Nothing is sent unless enabled.
//
// Threads: enable on the request thread before the replay starts; started
// and ended on the replay thread, which the session joins before starting
// another; advanced on any loading thread; the ticker thread between
// started and ended. Nothing escapes to the caller.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "dap/MessageChannel.h"

namespace brisel::debug {

class LoadProgressEvents {
  public:
    static constexpr std::chrono::milliseconds kTick{250};

    explicit LoadProgressEvents(vscode_debug::MessageChannel& channel,
                                std::chrono::milliseconds tick = kTick)
        : channel(channel), tick(tick) {}
    // Ends a ticker still running.
    ~LoadProgressEvents();
    LoadProgressEvents(const LoadProgressEvents&) = delete;
    LoadProgressEvents& operator=(const LoadProgressEvents&) = delete;

    // Whether the loads from now on are reported.
    void enable(bool on) { enabled = on; }
    void started();
    // The part of the load done, 0 to 1.
    void advanced(double done);
    // The load is over: loaded (100%) or not. The last update shows where
    // it ended, and progressEnd follows it.
    void ended(bool loaded);

  private:
    void sendUpdates();
    void sendUpdate(int percentage);
    void stopTicker();

    vscode_debug::MessageChannel& channel;
    const std::chrono::milliseconds tick;
    std::atomic<bool> enabled{false};
    std::atomic<int> percent{0};
    // The percentage the client last saw: written by started, by the ticker
    // while it runs and by ended once it has joined the ticker.
    std::atomic<int> shownPercent{0};
    // The replay thread's: whether the load is reported, and its id.
    bool reporting = false;
    int loads = 0;
    std::string progressId;  // read by the ticker, which starts after it is set

    std::mutex tickerMutex;
    std::condition_variable tickerWake;
    bool ticking = false;  // under tickerMutex
    std::thread ticker;
};

}  // namespace brisel::debug
