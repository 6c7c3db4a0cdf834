// The background work of the time-travel mode, piece by piece, on one
// recording: the load, the moments of each variable's rows, the index of
// value changes and the checkpoints, each timed alone on the calling thread.
//
// Usage: bench_travel_indexes <recording> <execution id> [variable id]
// With a variable id, also the index of that variable alone (a history asked
// for before the whole index is built).

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "replay/load/RecordingLoad.h"
#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/ValueChanges.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <recording> <execution id> [variable id]\n", argv[0]);
        return 2;
    }
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        sqlite3_close(database);
        return 1;
    }
    auto start = Clock::now();
    const std::shared_ptr<const orvreplay::Timeline> timeline =
        orvreplay::loadRecording(argv[1], argv[2], database, {}).timeline;
    std::printf("load:                   %.3f s\n", secondsSince(start));
    if (argc == 4) {
        start = Clock::now();
        const int root = std::atoi(argv[3]);
        const orvreplay::ValueChanges alone(timeline, root);
        std::printf("one variable's index:   %.3f s (%zu changes)\n", secondsSince(start),
                    alone.changesOf(root).size());
    }
    start = Clock::now();
    timeline->indexChanges();
    std::printf("moments by variable:    %.3f s\n", secondsSince(start));
    start = Clock::now();
    const orvreplay::ValueChanges changes(timeline);
    std::printf("value changes:          %.3f s (%.1f MiB)\n", secondsSince(start),
                static_cast<double>(changes.bytes()) / (1024.0 * 1024.0));
    start = Clock::now();
    orvreplay::CheckpointStore store(orvreplay::kCheckpointSpacing,
                                     orvreplay::checkpointBudget(timeline->size()));
    const std::atomic<bool> cancel{false};
    store.build(timeline, cancel);
    std::printf("checkpoints:            %.3f s (%zu every %d moments, %.1f MiB)\n",
                secondsSince(start), store.count(), store.interval(),
                static_cast<double>(store.bytes()) / (1024.0 * 1024.0));
    sqlite3_close(database);
    return 0;
}
