/*
 * Checks what becomes of requests given to DeferredRequests: run at once on the caller's thread,
 * held back while a load lasts and run later on another thread, or refused. Two places show the
 * outcome: RecordingHandler notes what ran, and the string stream behind the message channel
 * collects the refusals. The tests mark the load with loadStarts and loadEnds, and dropWaiting and
 * stop empty the queue early. The last test checks approximateSize, which gives a JSON value a
 * size in bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dap/JSONOutput.h"
#include "session/DeferredRequests.h"
#include "tests/support/DapClient.h"

namespace {

using brisel::debug::DeferredRequests;
using nlohmann::json;
using namespace std::chrono_literals;
using Order = DeferredRequests::Order;

// Keeps the seq of every request it runs, in order, and which thread ran it.
class RecordingHandler : public vscode_debug::Handler {
  public:
    void handleMethod(const json& request) override {
        const std::lock_guard<std::mutex> lock(mutex);
        // A request without seq is kept as -1. Both vectors grow under one lock, so the same index
        // in seqs and threads means the same request.
        seqs.push_back(request.value("seq", -1));
        threads.push_back(std::this_thread::get_id());
        ran.notify_all();
    }
    // The seqs run so far, once there are at least count of them (or after
    // five seconds).
    std::vector<int> seen(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // With count 0 the condition holds already, so seen(0) is a snapshot without a wait. After
        // a timeout the shorter list is returned and the caller's comparison fails.
        ran.wait_for(lock, 5s, [&] { return seqs.size() >= count; });
        return seqs;
    }
    std::vector<std::thread::id> runners() {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

  private:
    std::mutex mutex;
    std::condition_variable ran;
    std::vector<int> seqs;
    std::vector<std::thread::id> threads;
};

class DeferredRequestsTest : public ::testing::Test {
  protected:
    json request(int seq) { return testsupport::makeRequest(seq, "setBreakpoints"); }
    std::vector<json> written() {
        // str() copies and leaves the stream as it is, so a second call would return the earlier
        // messages again.
        std::string bytes = out.str();
        return testsupport::takeFrames(bytes);
    }

    std::ostringstream out;
    std::ostringstream err;
    // Built in this order because output writes to the two streams, channel to output and deferred
    // to channel.
    vscode_debug::JSONOutput output{out, err};
    vscode_debug::MessageChannel channel{output};
    DeferredRequests deferred{channel};
    RecordingHandler handler;
};

TEST_F(DeferredRequestsTest, WithoutALoadEveryRequestRunsAtOnceOnTheCallersThread) {
    deferred.handle(request(1), handler, Order::InTurn);
    deferred.handle(request(2), handler, Order::AtOnce);
    // No wait is needed here: handle has run both requests before it returns.
    EXPECT_EQ(handler.seen(0), (std::vector<int>{1, 2}));
    for (const auto& id : handler.runners()) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(DeferredRequestsTest, DuringALoadTheInTurnOnesWaitInOrderAndTheOthersGoFirst) {
    deferred.loadStarts();
    deferred.handle(request(1), handler, Order::InTurn);
    deferred.handle(request(2), handler, Order::AtOnce);
    deferred.handle(request(3), handler, Order::InTurn);
    // Request 2 overtakes request 1, which still waits; loadEnds below lets 1 and 3 go in the
    // order they came.
    EXPECT_EQ(handler.seen(0), (std::vector<int>{2}));
    deferred.loadEnds();
    EXPECT_EQ(handler.seen(3), (std::vector<int>{2, 1, 3}));
    // Behind the waiting ones a request waits too, even after the load.
    deferred.handle(request(4), handler, Order::InTurn);
    EXPECT_EQ(handler.seen(4), (std::vector<int>{2, 1, 3, 4}));
    // Index 1 is request 1, the first of the waiting ones, so it must have run on a thread other
    // than the test's.
    EXPECT_NE(handler.runners()[1], std::this_thread::get_id());
    EXPECT_TRUE(written().empty());
}

TEST_F(DeferredRequestsTest, PastTheBoundARequestIsRefusedAtOnce) {
    deferred.loadStarts();
    // One request more than the bound: with 10000 allowed, number 10001 is the one refused, and
    // the first 10000 stay silent.
    for (std::size_t seq = 1; seq <= brisel::debug::kMostWaitingRequests + 1; ++seq)
        deferred.handle(request(static_cast<int>(seq)), handler, Order::InTurn);
    const auto messages = written();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["request_seq"], brisel::debug::kMostWaitingRequests + 1);
    EXPECT_EQ(messages[0]["success"], false);
    EXPECT_EQ(messages[0]["message"],
              "setBreakpoints: 10000 requests wait for the recording's load already");
    EXPECT_TRUE(handler.seen(0).empty());
}

TEST_F(DeferredRequestsTest, TheWaitingBytesAreBounded) {
    deferred.loadStarts();
    json big = request(1);
    // The text alone is half the bound, 134217728 bytes, and the rest of the request counts too.
    // One such request fits, a second goes past 268435456.
    big["arguments"] = {{"text", std::string(brisel::debug::kMostWaitingBytes / 2, 'x')}};
    deferred.handle(big, handler, Order::InTurn);
    big["seq"] = 2;
    deferred.handle(big, handler, Order::InTurn);
    const auto messages = written();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["request_seq"], 2);
    EXPECT_NE(
        messages[0]["message"].get<std::string>().find("would hold more than 268435456 bytes"),
        std::string::npos);
}

TEST_F(DeferredRequestsTest, DroppedAndStoppedRequestsAreEachRefusedWithTheReason) {
    deferred.loadStarts();
    deferred.handle(request(1), handler, Order::InTurn);
    deferred.dropWaiting("the client disconnected before it was answered");
    // The load has not ended, so a request given after the drop waits like the first, until stop
    // refuses it with a different reason.
    deferred.handle(request(2), handler, Order::InTurn);
    deferred.stop();
    const auto messages = written();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["message"],
              "setBreakpoints: the client disconnected before it was answered");
    EXPECT_EQ(messages[1]["request_seq"], 2);
    EXPECT_EQ(messages[1]["message"], "setBreakpoints: the session ended before it was answered");
    EXPECT_TRUE(handler.seen(0).empty());
}

TEST(ApproximateSize, CountsTextsAndValuesAndTakesAnyDepth) {
    EXPECT_EQ(brisel::debug::approximateSize(json("abcd")), 16u + 4u);
    // 16 for the object, 2 for the key's letters and 16 for the number make 34.
    EXPECT_EQ(brisel::debug::approximateSize(json{{"ab", 1}}), 16u + 2u + 16u);
    json deep = json::array();
    // Wraps the empty array 100000 times, which makes 100001 arrays of 16 each. A count that
    // called itself per level could run out of stack here.
    for (int level = 0; level < 100000; ++level) deep = json::array({std::move(deep)});
    EXPECT_EQ(brisel::debug::approximateSize(deep), 16u * 100001u);
}

}  // namespace
