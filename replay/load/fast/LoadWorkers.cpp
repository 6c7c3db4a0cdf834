/*
 * Runs lists of tasks on a pool of threads that sleep between lists. run publishes a list under
 * the mutex and raises generation; serve wakes on that change, and it and the calling thread both
 * draw tasks through takeTasks until the list is used up or something fails. run then waits for
 * the tasks still going, so one list must end before the next is handed over.
 */
#include "replay/load/fast/LoadWorkers.h"

#include <sched.h>

#include <algorithm>
#include <memory>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/ReadOnlyDatabase.h"

namespace orvreplay::fastload {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // hardware_concurrency may return 0 when the count is not known.
    return std::max(1U, std::thread::hardware_concurrency());
}

LoadWorkers::LoadWorkers(const std::string& path, unsigned threads, sqlite3* callingConnection,
                         LoadMeter* meter, const std::optional<PageGeometry>& pages)
    : path(path), callingConnection(callingConnection), meter(meter), pages(pages) {
    if (pages) callingPages = std::make_unique<PageFile>(path, *pages);
    // Starts at 1 because the calling thread is one of the workers: threads = 4 starts three more,
    // 0 or 1 starts none.
    for (unsigned worker = 1; worker < std::max(threads, 1U); ++worker) {
        try {
            others.emplace_back([this, worker] { serve(worker); });
        } catch (const std::system_error&) {
            break;  // fewer threads: the tasks are shared among those that started
        }
    }
}

LoadWorkers::~LoadWorkers() {
    {
        // Set under the lock, so that a thread just about to wait cannot miss the wake-up.
        const std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_all();
    for (std::thread& thread : others) thread.join();
}

void LoadWorkers::run(std::vector<Task> list) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        tasks = std::move(list);
        next = 0;
        failure = nullptr;
        ++generation;
    }
    wake.notify_all();
    const LoadMeter::CountOnThisThread counting(meter);
    takeTasks(ThreadReader{callingConnection, callingPages.get()});
    std::unique_lock<std::mutex> lock(mutex);
    // Zero is enough to end the list: takeTasks has returned here, so the list is used up or
    // failed and no thread starts another task of it.
    idle.wait(lock, [this] { return running == 0; });
    std::vector<Task> done = std::move(tasks);
    tasks.clear();
    const std::exception_ptr stopped = failure;
    failure = nullptr;
    lock.unlock();
    // Each task, and what it captured, goes before the caller reads its results.
    done.clear();
    if (stopped) std::rethrow_exception(stopped);
}

void LoadWorkers::takeTasks(const ThreadReader& reader) {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < tasks.size() && !failure) {
        Task& task = tasks[next++];
        // Counted under the same lock that claims the task, so run cannot see zero while a claimed
        // task has yet to start.
        ++running;
        lock.unlock();
        std::exception_ptr stopped;
        try {
            task(reader);
        } catch (...) {
            stopped = std::current_exception();
        }
        lock.lock();
        --running;
        if (stopped && !failure) failure = stopped;
    }
    if (running == 0) idle.notify_all();
}

void LoadWorkers::serve(unsigned) {
    const LoadMeter::CountOnThisThread counting(meter);
    std::unique_ptr<ReadOnlyDatabase> own;
    std::unique_ptr<PageFile> ownPages;
    std::size_t served = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return ending || generation != served; });
            if (ending) return;
            served = generation;
            // A thread that wakes late goes back to waiting here, without opening a connection for
            // nothing.
            if (next >= tasks.size() || failure) continue;
        }
        try {
            if (!own) own = std::make_unique<ReadOnlyDatabase>(path);
            if (pages && !ownPages) ownPages = std::make_unique<PageFile>(path, *pages);
        } catch (...) {
            // A connection that fails to open stops the list as a failed task does; opening is
            // tried again for a later list.
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            continue;
        }
        takeTasks(ThreadReader{own->get(), ownPages.get()});
    }
}

}  // namespace orvreplay::fastload
