// The logpoint printer's thread: jobs run in the order given, waitIdle
// returns only once every job given before has ended, a cancel drops the
// jobs waiting and ends the running one through its flag, and a job that
// throws leaves the printer working.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "session/LogpointPrinter.h"

namespace brisel::debug {
namespace {

TEST(LogpointPrinter, JobsRunInOrderAndWaitIdleWaitsForThem) {
    LogpointPrinter printer;
    std::mutex mutex;
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) {
        printer.give([&, i](const std::atomic<bool>&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(i);
        });
    }
    printer.waitIdle();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(LogpointPrinter, ACancelEndsTheRunningJobAndDropsTheWaitingOnes) {
    LogpointPrinter printer;
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<int> laterRuns{0};
    printer.give([&](const std::atomic<bool>& cancelled) {
        started = true;
        while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
    });
    printer.give([&](const std::atomic<bool>&) { ++laterRuns; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool unblocked = false;
    printer.cancel([&] { unblocked = true; });
    EXPECT_TRUE(unblocked);
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(laterRuns, 0);
    // Jobs given after the cancel run, with the flag clear.
    std::atomic<bool> clear{false};
    printer.give([&](const std::atomic<bool>& cancelled) { clear = !cancelled; });
    printer.waitIdle();
    EXPECT_TRUE(clear);
}

TEST(LogpointPrinter, AJobThatThrowsLeavesThePrinterWorking) {
    LogpointPrinter printer;
    std::atomic<bool> after{false};
    printer.give([](const std::atomic<bool>&) { throw std::runtime_error("broken job"); });
    printer.give([&](const std::atomic<bool>&) { after = true; });
    printer.waitIdle();
    EXPECT_TRUE(after);
    printer.waitIdle();  // idle already: returns at once
}

}  // namespace
}  // namespace brisel::debug
