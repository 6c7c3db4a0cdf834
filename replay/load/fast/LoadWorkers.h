#pragma once
// The threads of a fast load: the calling thread and as many more as the
// processors this process may run on (taskset and cgroups narrow them),
// each reading the recording on a read-only connection of its own and, when
// the file's pages can be read directly, by a page reader of its own. A load
// hands them its work as lists of tasks, one list at a time (the tables that
// do not depend on each other, then those that join them), each task a
// table's run of rows or a part of the work in memory.

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "replay/load/fast/PageFile.h"
#include "replay/load/fast/RunScan.h"

namespace orvreplay {
class LoadMeter;
}

namespace orvreplay::fastload {

// The processors this process may run on, at least 1.
unsigned usableProcessors();

class LoadWorkers {
  public:
    // A task, given the readers of the thread that runs it.
    using Task = std::function<void(const ThreadReader& reader)>;

    // `threads` in all (at least 1), the calling thread one of them, on
    // `callingConnection` (kept open by the caller); the others open their
    // own connection on `path` at their first task. With `pages`, each
    // thread reads the file's pages too. Rows the tasks read count on
    // `meter`, when given.
    LoadWorkers(const std::string& path, unsigned threads, sqlite3* callingConnection,
                LoadMeter* meter, const std::optional<PageGeometry>& pages = std::nullopt);
    // Joins the threads.
    ~LoadWorkers();
    LoadWorkers(const LoadWorkers&) = delete;
    LoadWorkers& operator=(const LoadWorkers&) = delete;

    unsigned count() const { return static_cast<unsigned>(others.size()) + 1; }

    // Runs every task, in about the order given (the largest first is best),
    // the calling thread taking part, and returns once all are done. The
    // first failure of a task is rethrown here once the others have ended;
    // the tasks not started by then are left out.
    void run(std::vector<Task> tasks);

  private:
    void serve(unsigned worker);
    // Runs tasks of the current list until none is left or one failed.
    void takeTasks(const ThreadReader& reader);

    const std::string path;
    sqlite3* const callingConnection;
    LoadMeter* const meter;
    const std::optional<PageGeometry> pages;
    std::unique_ptr<PageFile> callingPages;
    // Guarded by mutex: the current list, the next task of it, the tasks
    // running, the list's number (each new list wakes the threads), the
    // first failure, and whether the threads are to end.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<Task> tasks;
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t generation = 0;
    std::exception_ptr failure;
    bool ending = false;
    std::vector<std::thread> others;  // last: start once the fields above exist
};

}  // namespace orvreplay::fastload
