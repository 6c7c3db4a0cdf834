// The small pieces the event loop is built from: the breakpoints of a source,
// the reset event and the handle registry.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "replay/QuenxSource.h"
#include "replay/ResetEvent.h"
#include "symbols/HandlesDebug.h"

namespace brisel::debug {
namespace {

TEST(QuenxSource, KeepsTheLatestConditionPerLineAndLeavesMissesUntouched) {
    QuenxSource source("orders.qx", "ORDERS");
    EXPECT_EQ(source.fileName, "orders.qx");
    EXPECT_EQ(source.name, "ORDERS");
    EXPECT_TRUE(source.path.empty());
    source.addBreakPoint(10, "a");
    source.addBreakPoint(20, "");
    source.addBreakPoint(10, "b");
    EXPECT_EQ(source.breakpoints.size(), 2u);

    // The marker text shows that a miss does not write to the string, so a caller has to go by the
    // returned flag.
    std::string condition = "untouched";
    EXPECT_FALSE(source.hasBreakPoint(11, condition));
    EXPECT_EQ(condition, "untouched");
    EXPECT_TRUE(source.hasBreakPoint(10, condition));
    EXPECT_EQ(condition, "b");
    EXPECT_TRUE(source.hasBreakPoint(20, condition));
    EXPECT_EQ(condition, "");
}

TEST(ResetEvent, ManualResetStaysSignalledUntilReset) {
    ResetEvent event;
    EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(1)));
    event.set();
    EXPECT_TRUE(event.waitFor(std::chrono::milliseconds(1)));
    // A second wait succeeds because a wait in the default mode does not consume the signal.
    EXPECT_TRUE(event.waitFor(std::chrono::milliseconds(1)));
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(1)));
}

TEST(ResetEvent, AutoResetClearsAfterOneWait) {
    ResetEvent event(true);
    event.set();
    EXPECT_TRUE(event.waitFor(std::chrono::milliseconds(1)));
    // The first wait used up the signal, so this one runs into its timeout.
    EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(1)));
}

TEST(ResetEvent, SetWakesAWaiterOnAnotherThread) {
    ResetEvent event;
    auto waiter = std::async(std::launch::async, [&] { event.wait(); });
    // The waiter may not have reached wait() yet; the signal stays set, so either order lets it
    // return.
    event.set();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(HandlesDebug, NumbersFromOneThousandAndFindsOnlyWhatItGaveOut) {
    HandlesDebug<std::shared_ptr<std::string>> handles;
    const auto first = std::make_shared<std::string>("first");
    const auto second = std::make_shared<std::string>("second");
    EXPECT_EQ(handles.create(first), 1000);
    EXPECT_EQ(handles.create(second), 1001);
    EXPECT_EQ(handles.get(1000), first);
    EXPECT_EQ(handles.get(1001), second);
    // 999 and 1002 lie just outside the two handles given out; a miss yields null.
    for (int never : {999, 1002, 0, -1}) EXPECT_EQ(handles.get(never), nullptr) << never;

    // Numbering belongs to each registry, so this one starts at 1000 again.
    HandlesDebug<std::shared_ptr<int>> independent;
    EXPECT_EQ(independent.create(std::make_shared<int>(1)), 1000);
}

}  // namespace
}  // namespace brisel::debug
