#include "replay/load/LoadMeter.h"

#include <algorithm>

namespace orvreplay {

namespace {

thread_local LoadMeter* threadMeter = nullptr;

}  // namespace

void LoadMeter::rowsRead(std::uint64_t rows) {
    const std::uint64_t total = read.fetch_add(rows) + rows;
    const std::uint64_t of = expected;
    if (of == 0) return;
    // Scans read again (a second pass over a table) never fill more than theirs.
    const std::uint64_t done = std::min(total, of);
    report(static_cast<int>(done * kScanPercent / of));
}

void LoadMeter::report(int percent) {
    if (!progress) return;
    std::lock_guard<std::mutex> lock(reportMutex);
    if (percent <= reported) return;
    reported = percent;
    try {
        progress(percent / 100.0);
    } catch (...) {
        // Showing the progress never stops the load.
    }
}

LoadMeter::CountOnThisThread::CountOnThisThread(LoadMeter* meter) : outer(threadMeter) {
    threadMeter = meter;
}

LoadMeter::CountOnThisThread::~CountOnThisThread() { threadMeter = outer; }

LoadMeter* LoadMeter::ofThisThread() { return threadMeter; }

}  // namespace orvreplay
