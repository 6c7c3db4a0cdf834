/*
 * Reports a load as a start event, updates from a timed thread and an end event, tied together by
 * one progress id. Loading threads only raise an atomic percentage, which the ticker reads at each
 * tick, so frequent calls to advanced() do not add events. started() and ended() both join the
 * ticker before they touch what it shares.
 */
#include "session/LoadProgressEvents.h"

#include <algorithm>

#include "common/LogRecord.h"
#include "dap/ProtocolResponses.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

const char* const kLoadTitle = "Loading recording";

}  // namespace

LoadProgressEvents::~LoadProgressEvents() { stopTicker(); }

void LoadProgressEvents::started() {
    // Fixed for the whole load, so ended() matches its started() even if enable() is called in
    // between.
    reporting = enabled;
    if (!reporting) return;
    try {
        stopTicker();  // of a load that never said it ended
        percent = 0;
        shownPercent = 0;
        progressId = "recording-load-" + std::to_string(++loads);
        dap::ProgressStartEvent event;
        event.seq = channel.nextSequenceNumber();
        event.body.progressId = progressId;
        event.body.title = kLoadTitle;
        event.body.cancellable = false;
        event.body.percentage = 0;
        // Sent before the ticker exists, so no update can precede the start.
        channel.send(event);
        std::lock_guard<std::mutex> lock(tickerMutex);
        ticking = true;
        ticker = std::thread(&LoadProgressEvents::sendUpdates, this);
    } catch (const std::exception& e) {
        qxlog::error(std::string("the load's progress is not shown: ") + e.what());
    } catch (...) {
        qxlog::error("the load's progress is not shown");
    }
}

void LoadProgressEvents::advanced(double done) {
    // Truncated, not rounded: 0.999 gives 99, and 100 needs a full 1.0.
    const int reached = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
    int known = percent;
    // A failed exchange reloads known. If this call brings 40 while another thread stores 55, the
    // loop ends and 55 stays: the percentage never falls during a load.
    while (reached > known && !percent.compare_exchange_weak(known, reached)) {
    }
}

void LoadProgressEvents::ended(bool loaded) {
    if (!reporting) return;
    reporting = false;
    try {
        stopTicker();
        if (loaded) advanced(1.0);
        if (percent != shownPercent) sendUpdate(percent);
        dap::ProgressEndEvent event;
        event.seq = channel.nextSequenceNumber();
        event.body.progressId = progressId;
        channel.send(event);
    } catch (const std::exception& e) {
        qxlog::error(std::string("the end of the load could not be shown: ") + e.what());
    } catch (...) {
        qxlog::error("the end of the load could not be shown");
    }
}

void LoadProgressEvents::stopTicker() {
    {
        std::lock_guard<std::mutex> lock(tickerMutex);
        // Changed under the mutex, so the ticker cannot miss the wake between testing the flag and
        // going to sleep.
        ticking = false;
    }
    tickerWake.notify_all();
    if (ticker.joinable()) ticker.join();
}

// Every tick while the load lasts, the percentage reached so far.
void LoadProgressEvents::sendUpdates() {
    std::unique_lock<std::mutex> lock(tickerMutex);
    // A timeout with ticking still set returns false and sends an update; a cleared flag ends the
    // loop without waiting out the tick.
    while (!tickerWake.wait_for(lock, tick, [this] { return !ticking; })) {
        lock.unlock();
        try {
            sendUpdate(percent);
        } catch (...) {
            // A lost update is made good by the next one.
        }
        lock.lock();
    }
}

void LoadProgressEvents::sendUpdate(int percentage) {
    dap::ProgressUpdateEvent event;
    event.seq = channel.nextSequenceNumber();
    event.body.progressId = progressId;
    event.body.percentage = percentage;
    channel.send(event);
    // Set only after the send: if that throws, ended() still sees a difference and sends the
    // percentage again.
    shownPercent = percentage;
}

}  // namespace brisel::debug
