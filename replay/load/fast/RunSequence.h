#pragma once
// The runs of a table, finished by the threads in any order, taken in
// rowid order as soon as each run and all before it are finished: the
// thread that finishes the run next in line takes it, and every run after
// it already finished, while the other threads go on reading. One thread
// at a time takes runs, so that what it appends to needs no lock.

#include <cstddef>
#include <mutex>
#include <vector>

namespace orvreplay::fastload {

class RunSequence {
  public:
    explicit RunSequence(std::size_t runs) : finished(runs, false) {}

    // Run `run` is finished; take(index) is called for each run now in line,
    // on this thread unless another is taking runs (it takes this one too).
    // What take throws ends the taking and is thrown here.
    template <typename Take>
    void finish(std::size_t run, Take&& take) {
        std::unique_lock<std::mutex> lock(mutex);
        finished[run] = true;
        if (taking) return;
        taking = true;
        try {
            while (next < finished.size() && finished[next]) {
                const std::size_t taken = next++;
                lock.unlock();
                take(taken);
                lock.lock();
            }
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            taking = false;
            throw;
        }
        taking = false;
    }

  private:
    // Guarded by mutex: the runs finished, the next to take, whether a
    // thread is taking runs.
    std::mutex mutex;
    std::vector<bool> finished;
    std::size_t next = 0;
    bool taking = false;
};

}  // namespace orvreplay::fastload
