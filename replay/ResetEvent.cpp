/*
 * Keeps a flag under a mutex and pairs it with a condition variable, so a signal set before anyone
 * waits is still seen.
 */
#include "replay/ResetEvent.h"

namespace brisel::debug {

void ResetEvent::set() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        signaled = true;
    }
    condition.notify_all();
}

void ResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signaled = false;
}

void ResetEvent::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return signaled; });
    // In auto-reset mode the signal is consumed under the lock, so one set lets one waiter through
    // although all are woken.
    if (autoReset) signaled = false;
}

bool ResetEvent::waitFor(std::chrono::milliseconds maxWait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!condition.wait_for(lock, maxWait, [this] { return signaled; })) return false;
    if (autoReset) signaled = false;
    return true;
}

bool ResetEvent::isSet() const {
    std::lock_guard<std::mutex> lock(mutex);
    return signaled;
}

}  // namespace brisel::debug
