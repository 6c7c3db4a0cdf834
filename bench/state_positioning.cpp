// The replay state at any moment: loads one execution's timeline, builds the
// checkpoints every K moments, then positions the state at random moments
// (all of them, and those at least half a million moments away from the
// position) and steps one moment forward and back, timing each move; reports
// the memory of the timeline and of the checkpoints.
//
// Usage: bench_state_positioning <recording> <execution id> [K] [moves]

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "replay/load/ReferenceStatements.h"
#include "replay/state/PositionedState.h"
#include "replay/state/StateCheckpoint.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvreplay::Moment;

// Clock is steady_clock, so an adjustment of the system time during a run cannot distort an
// interval.
double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Picks the nearest rank in the sorted values without interpolating: 200 values at p 0.95 give
// 0.95 * 199 + 0.5 = 189.55, so index 189. The vector is taken by value, so sorting leaves the
// caller's order alone. An empty set, such as the far moves when only one move is asked for, gives
// 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Skips the six characters of the label; stol passes over the blanks after it and stops at
        // the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, the same unit as the status line.
    return usage.ru_maxrss;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

// Times the load, the checkpoint build and the moves separately, and prints only once all are
// done, so no output falls inside a timed stretch.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <recording> <execution id> [K] [moves]\n", argv[0]);
        return 2;
    }
    const int interval = argc > 3 ? std::atoi(argv[3]) : 4096;
    const int moves = argc > 4 ? std::atoi(argv[4]) : 200;

    sqlite3* database = nullptr;
    sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr);
    auto start = Clock::now();
    const auto timeline = orvreplay::loadTimelineByStatements(database, argv[2]);
    const double loadMs = millisSince(start);
    // The moves below run with the connection closed, so they measure work on the loaded timeline
    // and the checkpoints alone.
    sqlite3_close(database);
    const Moment count = timeline->size();
    // The random range 0..count - 1 and the step count count / 2 - 1 below both rely on this: an
    // empty timeline would make them 0..-1 and -1.
    if (count < 2) {
        std::fprintf(stderr, "the recording has fewer than two moments\n");
        return 1;
    }

    auto store =
        std::make_shared<orvreplay::CheckpointStore>(interval, orvreplay::checkpointBudget(count));
    start = Clock::now();
    // Stays false throughout, so the build is never asked to stop early.
    const std::atomic<bool> cancel{false};
    store->build(timeline, cancel);
    const double buildMs = millisSince(start);

    orvreplay::PositionedState position(timeline, store);
    // The fixed seed repeats the same draws on each run, so timings of the same recording can be
    // compared.
    std::mt19937 random(12345);
    std::uniform_int_distribution<Moment> anywhere(0, count - 1);
    std::vector<double> all, far;
    for (int i = 0; i < moves; ++i) {
        Moment target = anywhere(random);
        // Every other move goes at least half a million moments (or half the
        // recording, when shorter) away from the position.
        const Moment distance = std::min<Moment>(500000, count / 2);
        const bool wantFar = i % 2 == 1;
        if (wantFar) {
            const Moment at = std::max<Moment>(position.position(), 0);
            // With 2000000 moments the distance is 500000: from 1200000 the target falls in
            // 0..700000, from 300000 in 800000..1999999. In the second case at is below distance,
            // which is at most count / 2, so the divisor stays above zero.
            target = at >= distance ? anywhere(random) % (at - distance + 1)
                                    : at + distance + anywhere(random) % (count - at - distance);
        }
        // Started after the target is drawn, so the timing covers the move alone.
        const auto moveStart = Clock::now();
        position.moveTo(target);
        const double ms = millisSince(moveStart);
        all.push_back(ms);
        if (wantFar) far.push_back(ms);
    }

    // Single steps from the middle: forward, then back over the same moments.
    position.moveTo(count / 2);
    std::vector<double> forward, back;
    // Keeps both walks inside the timeline: with 10 moments the middle is 5 and steps is 4, so
    // forward ends at 9 and back ends at 1.
    const Moment steps = std::min<Moment>(2000, count / 2 - 1);
    for (Moment i = 0; i < steps; ++i) {
        const auto stepStart = Clock::now();
        position.moveTo(position.position() + 1);
        forward.push_back(millisSince(stepStart));
    }
    // Twice the forward count: the first half retraces the forward steps, the second goes as far
    // below the middle.
    for (Moment i = 0; i < 2 * steps; ++i) {
        const auto stepStart = Clock::now();
        position.moveTo(position.position() - 1);
        back.push_back(millisSince(stepStart));
    }

    std::printf("moments                        %d\n", count);
    std::printf("variable rows                  %zu\n", timeline->changes().rowCount());
    std::printf("timeline load                  %.1f ms\n", loadMs);
    std::printf("timeline bytes per moment      %.1f B\n",
                static_cast<double>(timeline->momentBytes()) / count);
    std::printf("timeline moment arrays         %.1f MiB\n", mib(timeline->momentBytes()));
    std::printf("change index                   %.1f MiB\n", mib(timeline->changeIndexBytes()));
    // Both figures are shown because the store's own interval is read back and may differ from the
    // one requested.
    std::printf("checkpoint interval            %d (asked %d)\n", store->interval(), interval);
    std::printf("checkpoints                    %zu, %.1f MiB, built in %.1f ms\n", store->count(),
                mib(store->bytes()), buildMs);
    std::printf("random positioning p50         %.2f ms\n", percentile(all, 0.5));
    std::printf("random positioning p95         %.2f ms\n", percentile(all, 0.95));
    std::printf("far positioning p50            %.2f ms\n", percentile(far, 0.5));
    std::printf("far positioning p95            %.2f ms\n", percentile(far, 0.95));
    std::printf("one moment forward median      %.4f ms\n", percentile(forward, 0.5));
    std::printf("one moment back median         %.4f ms\n", percentile(back, 0.5));
    std::printf("one moment back p95            %.4f ms\n", percentile(back, 0.95));
    // The peak covers the whole process, including the load and the checkpoint build, not just the
    // moves.
    std::printf("peak resident                  %.1f MiB\n",
                static_cast<double>(peakResidentKb()) / 1024.0);
    return 0;
}
