#pragma once
// How far a recording load has got, for whoever shows it; nothing here knows
// who that is. The work is measured in units known before it starts: the
// loader says how many units the whole load is worth (each table scan worth
// the rowids it covers, each part of the work in memory its share), and
// every part reports the units it has done as it goes, from whatever thread
// does it. The part done is reported as done units over expected units,
// rising, up to 1 once the load says it is done. A meter may also carry the
// caller's wish to stop the load: the scans then end it at their next report
// (LoadCancelled).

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

    // The units the whole load is worth (a later call replaces the figure;
    // what is reported never falls back).
    void expect(std::uint64_t units) { expected = units; }
    // Units done since the part last said; any thread.
    void advance(std::uint64_t units);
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

    // Short of the whole until the load says it is done.
    static constexpr int kMostBeforeDone = 99;

    const LoadProgress progress;
    const std::atomic<bool>* const cancelled;
    std::atomic<std::uint64_t> expected{0};
    std::atomic<std::uint64_t> done{0};
    std::mutex reportMutex;  // one call of progress at a time
    int reported = 0;        // the last percent reported, under reportMutex
};

// A part of a load worth `units` of its meter, made of `items` known when
// it starts (rows to place, moments to add): each item done moves the meter
// by its share, and whatever is left when the part ends is counted then.
// Used by one thread.
class MeterPart {
  public:
    MeterPart(LoadMeter* meter, std::uint64_t units, std::uint64_t items);
    MeterPart(const MeterPart&) = delete;
    MeterPart& operator=(const MeterPart&) = delete;

    // One more item done; the meter hears of it every few thousand. May
    // throw LoadCancelled.
    void step() {
        if (meter != nullptr && ++pending == kItemsPerReport) flush();
    }
    // The part is done: the rest of its units count now.
    void close();

  private:
    static constexpr std::uint64_t kItemsPerReport = 4096;
    void flush();

    LoadMeter* const meter;
    const std::uint64_t units;
    const std::uint64_t items;
    std::uint64_t itemsDone = 0;
    std::uint64_t pending = 0;
    std::uint64_t unitsTold = 0;
};

}  // namespace orvreplay
