// Loads one execution of a recording into a timeline by one path, as a
// replay starts, and reports the wall time, the peak memory and what was
// loaded. Each path runs in a process of its own, so that the peak memory is
// that path's.
//
// Usage: bench_recording_load <recording> <execution id> fast|statements [one|several]
//   fast        loadRecording: plain scans joined in memory (the reference
//               statements when the recording's shape needs them)
//   statements  the reference statements alone
//   one, several  the fast load on the calling thread alone, or on several
//               threads, whatever the recording's size (by default its size
//               decides)

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"

namespace {

using Clock = std::chrono::steady_clock;

// A figure of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when absent.
long statusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The high-water mark of resident memory, from /proc; getrusage as a fallback.
long peakResidentKb() {
    const long peak = statusKb("VmHWM");
    if (peak >= 0) return peak;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 3 ? argv[3] : "";
    const std::string threadsArgument = argc > 4 ? argv[4] : "";
    if (argc < 4 || (mode != "fast" && mode != "statements") ||
        (threadsArgument != "" && threadsArgument != "one" && threadsArgument != "several")) {
        std::fprintf(stderr, "usage: %s <recording> <execution id> fast|statements [one|several]\n",
                     argv[0]);
        return 2;
    }
    orvreplay::LoadThreads threads = orvreplay::LoadThreads::BySize;
    if (threadsArgument == "one") threads = orvreplay::LoadThreads::CallingOnly;
    if (threadsArgument == "several") threads = orvreplay::LoadThreads::Several;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(argv[1], &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        sqlite3_close(database);
        return 1;
    }
    const long peakBeforeKb = peakResidentKb();
    const auto start = Clock::now();
    std::shared_ptr<const orvreplay::Timeline> timeline;
    std::string path = "statements";
    std::vector<std::string> fallbacks;
    if (mode == "fast") {
        orvreplay::RecordingLoad load =
            orvreplay::loadRecording(argv[1], argv[2], database, {}, threads);
        timeline = load.timeline;
        fallbacks = load.fallbacks;
        if (load.path == orvreplay::LoadPath::Fast) {
            path = "fast";
        } else {
            path = "statements (" + load.fallbackReason + ")";
        }
    } else {
        timeline = orvreplay::loadTimelineByStatements(database, argv[2]);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peakKb = peakResidentKb();
    std::printf("path:                   %s\n", path.c_str());
    // Every fallback of the load, inside the fast path or to the statements.
    std::printf("fallbacks:              %zu\n", fallbacks.size());
    for (const std::string& fallback : fallbacks)
        std::printf("fallback:               %s\n", fallback.c_str());
    std::printf("moments:                %d\n", timeline->size());
    std::printf("variable rows:          %zu\n", timeline->changes().rowCount());
    std::printf("load:                   %.3f s\n", seconds);
    std::printf("peak resident:          %.1f MiB\n", static_cast<double>(peakKb) / 1024.0);
    std::printf("peak resident growth:   %.1f MiB\n",
                static_cast<double>(peakKb - peakBeforeKb) / 1024.0);
    std::printf("timeline's own bytes:   %.1f MiB\n",
                static_cast<double>(timeline->bytes()) / (1024.0 * 1024.0));
    std::printf("heap held by timeline:  %.1f MiB\n",
                static_cast<double>(heapInUse()) / (1024.0 * 1024.0));
    // What the load leaves resident besides the timeline: freed memory
    // that malloc has not returned to the system.
    std::printf("resident after load:    %.1f MiB\n",
                static_cast<double>(statusKb("VmRSS")) / 1024.0);
    sqlite3_close(database);
    return 0;
}
