/*
 * Turns units done on several threads into rising whole percents. A MeterPart gathers items and
 * passes their share to advance, which adds to an atomic total and hands the percent to report,
 * where a mutex drops repeats. A thread-local pointer tells scans which meter to use.
 */
#include "replay/load/LoadMeter.h"

#include <algorithm>

namespace orvreplay {

namespace {

thread_local LoadMeter* threadMeter = nullptr;

}  // namespace

void LoadMeter::advance(std::uint64_t units) {
    const std::uint64_t total = done.fetch_add(units) + units;
    const std::uint64_t of = expected;
    // Units done before expect is called are still counted, just not shown.
    if (of == 0) return;
    // Parts that did more than their share never fill more than the whole.
    const double part = static_cast<double>(std::min(total, of)) / static_cast<double>(of);
    // With 200 expected, 150 done gives 75; 250 is cut to 200 and shown as 99.
    report(std::min(kMostBeforeDone, static_cast<int>(part * 100)));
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

MeterPart::MeterPart(LoadMeter* meter, std::uint64_t units, std::uint64_t items)
    : meter(meter), units(units), items(items) {}

void MeterPart::flush() {
    itemsDone += pending;
    pending = 0;
    const std::uint64_t reached =
        items == 0 ? units
                   : static_cast<std::uint64_t>(static_cast<double>(units) *
                                                static_cast<double>(std::min(itemsDone, items)) /
                                                static_cast<double>(items));
    // Just the difference is passed on, so rounding never adds up: 1000 units over 10000 items
    // give 409 after 4096 items.
    if (reached > unitsTold) {
        meter->advance(reached - unitsTold);
        unitsTold = reached;
    }
    meter->stopIfCancelled();
}

void MeterPart::close() {
    if (meter == nullptr) return;
    pending = 0;
    itemsDone = items;
    if (units > unitsTold) meter->advance(units - unitsTold);
    unitsTold = units;
    meter->stopIfCancelled();
}

}  // namespace orvreplay
