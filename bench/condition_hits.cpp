// Breakpoint conditions evaluated at the runs of a line: loads one
// execution's timeline, builds checkpoints as the adapter does (64 over the
// timeline), and for each condition given, on a fresh hit filter each time,
// times the search for the first hit on the line after a moment (the
// condition evaluated at every run of the line from there on, as a continue
// across them does). Prints "<n>_ms <median of 5>" and "<n>_runs <runs of
// the line>" per condition, n counting from 1.
//
// Usage: bench_condition_hits <recording> <execution id> <SOURCE.QX> <line>
//        <condition>...

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "replay/load/ReferenceStatements.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/travel/BreakpointHits.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s <recording> <execution id> <source> <line> <condition>...\n",
                     argv[0]);
        return 2;
    }
    sqlite3* database = nullptr;
    sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr);
    const auto timeline = orvreplay::loadTimelineByStatements(database, argv[2]);
    sqlite3_close(database);
    const auto source = timeline->findName(argv[3]);
    const int line = std::atoi(argv[4]);
    if (!source || timeline->momentsAtLine(*source, line).empty()) {
        std::fprintf(stderr, "the recording never ran %s line %d\n", argv[3], line);
        return 1;
    }
    const auto runs = timeline->momentsAtLine(*source, line);
    auto checkpoints = std::make_shared<orvreplay::CheckpointStore>(
        std::max<orvreplay::Moment>(16, timeline->size() / 64), std::size_t{32} << 20);
    const std::atomic<bool> cancel{false};
    checkpoints->build(timeline, cancel);
    for (int i = 5; i < argc; ++i) {
        brisel::debug::LineBreakpoint breakpoint{argv[i], 1, "", ""};
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            orvreplay::BreakpointHits hits(timeline, checkpoints);
            const auto start = Clock::now();
            const auto hit = hits.nextHit(*source, line, breakpoint, runs[0] - 1, timeline->size());
            times.push_back(millisSince(start));
            if (round == 0 && hit)
                std::fprintf(stderr, "condition %d holds at moment %u\n", i - 4,
                             static_cast<unsigned>(*hit));
        }
        std::sort(times.begin(), times.end());
        std::printf("%d_ms %.3f\n%d_runs %zu\n", i - 4, times[times.size() / 2], i - 4,
                    runs.size());
    }
    return 0;
}
