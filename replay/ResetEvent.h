#pragma once
// A manual- or auto-reset event: the replay thread waits on it while the
// replay is stopped, and every command that resumes the replay signals it, so
// a command is taken up at once instead of at the next poll.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brisel::debug {

class ResetEvent {
public:
    explicit ResetEvent(bool autoReset = false) : autoReset(autoReset) {}
    ResetEvent(const ResetEvent&) = delete;
    ResetEvent& operator=(const ResetEvent&) = delete;

    // Signals the event and wakes every waiter.
    void set();
    // Clears the signal.
    void reset();
    // Waits until signalled.
    void wait();
    // Waits until signalled or until maxWait has passed; true when signalled.
    bool waitFor(std::chrono::milliseconds maxWait);
    bool isSet() const;

private:
    bool signaled = false;
    bool autoReset;
    std::condition_variable condition;
    mutable std::mutex mutex;
};

}  // namespace brisel::debug
