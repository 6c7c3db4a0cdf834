// Loads every variable change of one execution the way a replay starts, then
// applies every step, and reports time, peak memory and the heap the loaded
// cache holds per row.
//
// Usage: bench_variable_load <recording> <execution id> [source] [function]

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "replay/engine/ReplayHalvornEmulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes the program holds on the heap: small blocks plus the large blocks
// that malloc serves by mmap.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The high-water mark of resident memory, from /proc; getrusage as a fallback.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <recording> <execution id> [source] [function]\n", argv[0]);
        return 2;
    }
    const std::string source = argc > 3 ? argv[3] : "BENCH.PRG";
    const std::string function = argc > 4 ? argv[4] : "MAIN";
    orvreplay::ReplayHalvornEmulator emulator(argv[1], argv[2]);

    const std::size_t heapBefore = heapInUse();
    const auto loadStart = Clock::now();
    emulator.loadDbToMem();
    const double loadSeconds = secondsSince(loadStart);
    const std::size_t heapAfter = heapInUse();
    const long peakAfterLoadKb = peakResidentKb();

    const orvreplay::VariableCache& cache = emulator.getVariableCache();
    const std::size_t rows = cache.rowCount();
    const std::size_t steps = cache.groupCount();
    const double bytesPerRow =
        rows == 0 ? 0.0 : static_cast<double>(heapAfter - heapBefore) / static_cast<double>(rows);

    // Every step of the recording applied once, as a replay that runs to the end.
    int lastStep = 0;
    const auto applyStart = Clock::now();
    for (int step = 0; static_cast<std::size_t>(step) <= steps + 1; ++step) {
        emulator.selectSourceAndFunction(source, function);
        emulator.fillStackVariables(step);
        lastStep = step;
    }
    const double applySeconds = secondsSince(applyStart);

    std::printf("rows loaded:            %zu\n", rows);
    std::printf("steps with changes:     %zu\n", steps);
    std::printf("distinct texts:         %zu\n", cache.distinctTextCount());
    std::printf("loadDbToMem:            %.3f s\n", loadSeconds);
    std::printf("cache heap:             %.1f MiB\n",
                static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0));
    std::printf("bytes per loaded row:   %.1f\n", bytesPerRow);
    std::printf("peak resident (load):   %.1f MiB\n",
                static_cast<double>(peakAfterLoadKb) / 1024.0);
    std::printf("apply %d steps:    %.3f s (%.0f ns per step)\n", lastStep + 1, applySeconds,
                applySeconds * 1e9 / (lastStep + 1));
    std::printf("peak resident (total):  %.1f MiB\n",
                static_cast<double>(peakResidentKb()) / 1024.0);
    return 0;
}
