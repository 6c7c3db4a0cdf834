/*
 * Runs queued jobs one by one on a worker thread. One condition variable serves both sides: the
 * worker waits on it for jobs, waitIdle() for the queue to empty and the running job to end.
 * cancel() and the destructor clear the queue and raise the flag the running job was handed.
 */
#include "session/LogpointPrinter.h"

#include <exception>
#include <string>
#include <utility>

#include "common/LogRecord.h"

namespace brisel::debug {

LogpointPrinter::~LogpointPrinter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
        cancelled = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
}

void LogpointPrinter::give(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(job));
    }
    if (!worker.joinable()) worker = std::thread(&LogpointPrinter::run, this);
    changed.notify_all();
}

void LogpointPrinter::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    // A running job has already left the queue, so busy must be tested too.
    changed.wait(lock, [this] { return (queue.empty() && !busy) || stopping; });
}

void LogpointPrinter::cancel(const std::function<void()>& unblock) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.clear();
        cancelled = true;
    }
    changed.notify_all();
    unblock();
    waitIdle();
    // Lowered only once the worker is idle: earlier, the running job could miss it, and later jobs
    // must start with it down.
    cancelled = false;
}

void LogpointPrinter::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = true;
        lock.unlock();
        try {
            job(cancelled);
        } catch (const std::exception& e) {
            qxlog::error(std::string("logpoints not printed: ") + e.what());
        } catch (...) {
            qxlog::error("logpoints not printed");
        }
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}

}  // namespace brisel::debug
