#pragma once
// How far a recording load has got, for whoever shows it; nothing here knows
// who that is. The fast loader's table scans count the rows they read
// against the rows of the tables they scan, which fills most of the way; the
// work in memory after the scans fills the rest when the load is done. A load
// by the reference statements reports its end only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orvreplay {

// Told the part of the load done, from 0 to 1, growing: called by the
// loading threads one at a time, each whole percent once at most. It must
// not throw.
using LoadProgress = std::function<void(double done)>;

class LoadMeter {
  public:
    explicit LoadMeter(LoadProgress progress) : progress(std::move(progress)) {}
    LoadMeter(const LoadMeter&) = delete;
    LoadMeter& operator=(const LoadMeter&) = delete;

    // About how many rows the scans will read.
    void expectRows(std::uint64_t rows) { expected = rows; }
    // Rows a scan read since it last said; any thread.
    void rowsRead(std::uint64_t rows);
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
    std::atomic<std::uint64_t> expected{0};
    std::atomic<std::uint64_t> read{0};
    std::mutex reportMutex;  // one call of progress at a time
    int reported = 0;        // the last percent reported, under reportMutex
};

}  // namespace orvreplay
