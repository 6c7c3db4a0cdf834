#pragma once
// Prints logpoints on a thread of its own: the request that set them is
// answered at once, and the lines are worked out while the editor reads the
// answer. Jobs run one at a time in the order given; a stop, the end of the
// replay and the answer to the next request are told only once every job
// given before has printed (waitIdle), so the lines still come before the
// first stopped event that follows their request.
//
// Threads: the request thread gives and cancels jobs, the replay thread
// waits for them before its events; the queue and the busy flag are
// guarded by the mutex, the cancel flag is atomic.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brisel::debug {

class LogpointPrinter {
  public:
    // A job reads the flag and ends early once it is set.
    using Job = std::function<void(const std::atomic<bool>& cancelled)>;

    LogpointPrinter() = default;
    // Cancels what is left and joins the thread.
    ~LogpointPrinter();
    LogpointPrinter(const LogpointPrinter&) = delete;
    LogpointPrinter& operator=(const LogpointPrinter&) = delete;

    // Runs the job after those given before (the thread starts with the
    // first job). Nothing a job throws escapes it.
    void give(Job job);
    // Returns once every job given before the call has ended.
    void waitIdle();
    // Drops the jobs waiting, tells the running one to end, calls unblock
    // (which must free whatever that job waits for) and waits for it to end.
    void cancel(const std::function<void()>& unblock);

  private:
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;  // under mutex
    bool busy = false;      // under mutex: a job runs
    bool stopping = false;  // under mutex
    std::atomic<bool> cancelled{false};
    std::thread worker;  // started by the first give, request thread only
};

}  // namespace brisel::debug
