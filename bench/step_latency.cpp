// Replay engine timings on a generated recording of N moments (default one
// million) in one source, with every 1000th moment a call one level down:
//   - loading the timeline beside one run of the per-breakpoint timeline query;
//   - continue: moments per second of an uninterrupted walk to the end;
//   - step round trip: from a step command to its stopped event, through the
//     real event loop and its replay thread.
// Usage: bench_step_latency <work-dir> [moments]

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "session/loop/ReplayDebugEventLoop.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a run cannot distort a timing.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills the tables inside SQLite with one recursive query instead of a statement per moment. Row i
// goes to frame 2 when i is a multiple of 1000, and its third value is i % 5000 + 1: row 1 gets 2,
// row 4999 gets 5000, row 5000 gets 1. The seed of the recursion has no condition, so a count of
// zero or less still yields one row. A std::exception is printed and becomes false, on which main
// exits with 1.
bool generate(const std::string& path, long moments) {
    const std::string n = std::to_string(moments);
    try {
        testsupport::buildDatabase(
            path,
            testsupport::recordingSchemaSql() +
                "INSERT INTO SOURCE VALUES (1, 'BENCH.QX', '');"
                "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');"
                "INSERT INTO STACK_FRAME VALUES (2, 1, 'SUB');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                n +
                ") "
                "INSERT INTO STACK_MOMENT SELECT i, CASE WHEN i % 1000 = 0 THEN 2 ELSE 1 END, "
                "i % 5000 + 1, CASE WHEN i % 1000 = 0 THEN 1 ELSE 0 END, i, i FROM n;"
                "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// Times preparing, binding and the first step only, so the result is the time to a first row (or
// to finding none), not to the whole result set. Opening the database stays outside the clock.
double perBreakpointQuerySeconds(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT 1 as BREAKPOINT_POSSIBLE FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON "
        " SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID WHERE  SM.ID IN (SELECT "
        "CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY CURRENTSTACKMOMENTID)  AND "
        "SOURCENAME = ? AND SOURCELINE = ?  ORDER BY TIMELINEID ";
    const auto start = Clock::now();
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // The bound texts are literals that outlive the statement, which is what SQLITE_STATIC
    // demands, as SQLite keeps the pointer and makes no copy.
    sqlite3_bind_text(statement, 1, "1", -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, "BENCH.QX", -1, SQLITE_STATIC);
    sqlite3_bind_int(statement, 3, 4999);
    sqlite3_step(statement);
    const double seconds = secondsSince(start);
    // Must come before the close: sqlite3_close refuses a connection that still has an open
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return seconds;
}

// Counts the events of the replay thread.
class CountedEvents : public brisel::debug::ReplayEvents {
  public:
    // Stops and the end of the run feed the same counter, so a waiter also wakes when the replay
    // terminates instead of stopping.
    void stopped(const brisel::debug::StopReport&) override { signal(); }
    void terminated() override { signal(); }

    // The count is a total since construction, not a number of further events. An event that
    // arrives before the call is therefore not lost: the predicate already holds and the wait
    // returns at once. There is no timeout, so the caller must ask only for events that will come.
    void waitForEvents(long count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return events >= count; });
    }

  private:
    void signal() {
        {
            // The increment needs the lock, or it could fall between a waiter's check and its
            // sleep and the wakeup would be missed. Notifying after the release spares the woken
            // thread from blocking on the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            ++events;
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    long events = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-dir> [moments]\n", argv[0]);
        return 2;
    }
    const long moments = argc > 2 ? std::atol(argv[2]) : 1000000;
    const std::string path = std::string(argv[1]) + "/step_latency.rpl";
    auto start = Clock::now();
    if (!generate(path, moments)) return 1;
    std::printf("moments                       %ld (generated in %.2f s)\n", moments,
                secondsSince(start));

    {
        orvreplay::ReplayHalvornEmulator emulator(path, "1");
        start = Clock::now();
        emulator.loadDbToMem();
        std::printf("timeline load                 %.3f s\n", secondsSince(start));
        std::printf("per-breakpoint query, once    %.3f s\n", perBreakpointQuerySeconds(path));
        // Restarts the clock so that the breakpoint query above does not count towards the walk.
        start = Clock::now();
        // Positions count from zero, so the last one is the size less one; the timeline has to be
        // loaded first.
        emulator.moveTo(emulator.getTimelineData().size() - 1);
        const double seconds = secondsSince(start);
        std::printf("continue to the end           %.2f s, %.0f moments/s\n", seconds,
                    moments / seconds);
    }
    {
        const std::string workspace = std::string(argv[1]) + "/workspace";
        std::filesystem::create_directories(workspace);
        testsupport::writeFile(workspace + "/bench.qx", "");
        // Declared before the loop so that it is destroyed after it: the loop's thread signals
        // this object.
        CountedEvents events;
        brisel::debug::ReplaySettings settings;
        settings.databasePath = path;
        settings.executionId = "1";
        brisel::debug::ReplayDebugEventLoop loop(
            settings, std::make_shared<brisel::debug::WorkspaceFiles>(workspace, ""), events);
        // Set before the loop starts and is told to continue, so the breakpoint is in place for
        // the first run. By the generated formula i % 5000 + 1, the value 2 belongs to moments 1,
        // 5001, 10001 and so on.
        loop.breakpoints().setBreakpoints("BENCH", "bench.qx", workspace + "/bench.qx", {{2, ""}});
        loop.start();
        loop.configure({brisel::debug::ReplayDebugEventLoop::Command::Continue,
                        orvreplay::kBeforeFirstMoment});
        // Waits out the continue, so that its time does not leak into the first step's latency.
        events.waitForEvents(1);
        const int steps = 2000;
        std::vector<double> latencies;
        for (int i = 0; i < steps; ++i) {
            const auto stepStart = Clock::now();
            loop.post(brisel::debug::ReplayDebugEventLoop::Command::StepIn);
            // Event 1 ended the continue, so step i completes at a total of 2 + i: 2 for the first
            // step, 2001 for the last. Waiting here also keeps a single step in flight at a time.
            events.waitForEvents(2 + i);
            latencies.push_back(secondsSince(stepStart) * 1e6);
        }
        // The percentiles are read by index from the sorted list: with 2000 samples the median is
        // element 1000 and p99 is element 1980, which leaves 19 samples above it.
        std::sort(latencies.begin(), latencies.end());
        std::printf("step round trip               median %.1f us, p99 %.1f us, max %.1f us\n",
                    latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
                    latencies.back());
        loop.shutdown();
    }
    std::remove(path.c_str());
    return 0;
}
