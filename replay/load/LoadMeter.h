#pragma once
// How far a recording load has got, for whoever shows it; nothing here knows
// who that is. The fast loader's table scans count the rows they read
// against the rows of the tables they scan, which fills most of the way; the
// work in memory after the scans fills the rest when the load is done. A load
// by the reference statements reports its end only. A meter may also carry
// the caller's wish to stop the load: the scans then end it at their next
// count (LoadCancelled).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace orvreplay {

// Told the part of the load done, from 0 to 1, growing: called by the
// loading threads one at a time, each whole percent once at most. It must
// not throw.
using LoadProgress = std::function<void(double done)>;

// Thrown by a load whose caller asked it to stop: nothing was loaded.
class LoadCancelled : public std::runtime_error {
  public:
    LoadCancelled() : std::runtime_error("the load was stopped") {}
};

class LoadMeter {
  public:
    // cancelled, when given, outlives the meter; once true, the load stops.
    explicit LoadMeter(LoadProgress progress, const std::atomic<bool>* cancelled = nullptr)
        : progress(std::move(progress)), cancelled(cancelled) {}
    LoadMeter(const LoadMeter&) = delete;
    LoadMeter& operator=(const LoadMeter&) = delete;

    // About how many rows the scans will read.
    void expectRows(std::uint64_t rows) { expected = rows; }
    // Rows a scan read since it last said; any thread.
    void rowsRead(std::uint64_t rows);
    // Throws LoadCancelled if the caller asked the load to stop.
    void stopIfCancelled() const {
        if (cancelled != nullptr && cancelled->load()) throw LoadCancelled();
    }
    // The load is done: reports 1.
    void finish() { report(100); }

    // While one lives, the table scans of the thread that made it count
    // their rows on the meter (none: on no meter).
    class CountOnThisThread {
      public:
        explicit CountOnThisThread(LoadMeter* meter);
        ~CountOnThisThread();
        CountOnThisThread(const CountOnThisThread&) = delete;
        CountOnThisThread& operator=(const CountOnThisThread&) = delete;

      private:
        LoadMeter* outer;
    };
    // The meter the scans of this thread count on; null when none.
    static LoadMeter* ofThisThread();

  private:
    void report(int percent);

    // The part of the way the scans fill.
    static constexpr int kScanPercent = 90;

    const LoadProgress progress;
    const std::atomic<bool>* const cancelled;
    std::atomic<std::uint64_t> expected{0};
    std::atomic<std::uint64_t> read{0};
    std::mutex reportMutex;  // one call of progress at a time
    int reported = 0;        // the last percent reported, under reportMutex
};

}  // namespace orvreplay
