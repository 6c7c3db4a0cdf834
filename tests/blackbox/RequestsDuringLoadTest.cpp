// Requests sent while the recording loads. With time travel those that
// need the loaded recording wait for it and are answered in their order once
// it is over, while threads, pause and disconnect are answered at once; a
// stop never comes before the answers to the requests that led to it.
// Without it no request reads the loaded recording, and none waits. The
// load is held back (QX_TEST_LOAD_DELAY_MS) so that it lasts on any machine.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kLoadDelay = 2000ms;
// What a request answered at once may take on a slow (sanitised) build.
constexpr auto kAtOnce = 1000ms;

// A session whose load lasts at least kLoadDelay, over a recording whose
// moments after the first all run line 2 of main.qx.
struct HeldLoad {
    HeldLoad()
        : s({"QX_TEST_LOAD_DELAY_MS=" + std::to_string(kLoadDelay.count())}),
          main(s.addSource("main.qx")) {
        s.recordSql(replayscenario::longRecordingSql("MAIN.QX", 1000));
    }
    // Launches; returns once the load runs (with time travel it starts at
    // the launch, without it at configurationDone, which is then sent
    // after a breakpoint on line 2).
    void startTheLoad(bool travel) {
        s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
        if (travel) return;
        s.setBreakpoints(main, {2});
        s.configurationDone();
    }
    json lineTwo() const {
        return {{"source", {{"path", main}}}, {"breakpoints", {{{"line", 2}}}}, {"lines", {2}}};
    }
    // Where in the transcript the response to the request, or the first
    // event of the name, is; -1 when it is not there.
    long indexOfResponse(int requestSeq) const {
        return indexWhere([&](const json& m) {
            return m.value("type", "") == "response" && m.value("request_seq", -1) == requestSeq;
        });
    }
    long indexOfEvent(const std::string& name) const {
        return indexWhere([&](const json& m) { return m.value("event", "") == name; });
    }
    template <typename Match>
    long indexWhere(Match match) const {
        const auto& messages = s.client.transcript();
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (match(messages[i])) return static_cast<long>(i);
        return -1;
    }

    replayscenario::ReplaySession s;
    std::string main;
};

TEST(RequestsDuringLoad, WaitInTheirOrderWhileTheOthersAreAnsweredAtOnce) {
    HeldLoad held;
    held.startTheLoad(true);
    auto& client = held.s.client;
    const int breakpoints = client.sendRequest("setBreakpoints", held.lineTwo());
    const int configured = client.sendRequest("configurationDone");
    const int threads = client.sendRequest("threads");
    const int pause = client.sendRequest("pause", {{"threadId", 1}});
    const auto threadsAnswer = client.waitForResponse(threads, kAtOnce);
    ASSERT_TRUE(threadsAnswer.has_value()) << "threads waited for the load";
    EXPECT_EQ((*threadsAnswer)["body"]["threads"].size(), 1u);
    ASSERT_TRUE(client.waitForResponse(pause, kAtOnce).has_value()) << "pause waited";
    EXPECT_EQ(held.indexOfResponse(breakpoints), -1) << "answered before the load ended";

    const auto set = client.waitForResponse(breakpoints, kLoadDelay + 20s);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ((*set)["success"], true) << *set;
    EXPECT_EQ((*set)["body"]["breakpoints"][0]["verified"], true) << *set;
    ASSERT_TRUE(client.waitForResponse(configured, 20s).has_value());
    ASSERT_TRUE(held.s.nextStop(20s).has_value());
    EXPECT_EQ(held.s.topFrames()[0]["line"], 2);
    // The waiting ones keep their order, and the first run's stop comes
    // after the answer to configurationDone.
    EXPECT_LT(held.indexOfResponse(threads), held.indexOfResponse(breakpoints));
    EXPECT_LT(held.indexOfResponse(breakpoints), held.indexOfResponse(configured));
    EXPECT_LT(held.indexOfResponse(configured), held.indexOfEvent("stopped"));
    held.s.finish(20s);
}

TEST(RequestsDuringLoad, WithoutTimeTravelNoneWaits) {
    HeldLoad held;
    held.startTheLoad(false);
    auto& client = held.s.client;
    for (const auto& [command, arguments] : std::vector<std::pair<std::string, json>>{
             {"setBreakpoints", held.lineTwo()},
             {"threads", nullptr},
             {"stackTrace", {{"threadId", 1}}},
             {"evaluate", {{"expression", "NCOUNT"}, {"context", "watch"}}}}) {
        SCOPED_TRACE(command);
        const int seq = client.sendRequest(command, arguments);
        EXPECT_TRUE(client.waitForResponse(seq, kAtOnce).has_value()) << "waited for the load";
    }
    EXPECT_EQ(held.s.nextPlace(kLoadDelay + 20s), "main.qx:2");
    held.s.finish(20s);
}

TEST(RequestsDuringLoad, ADisconnectIsAnsweredAtOnceAndTheWaitingOnesAreRefused) {
    HeldLoad held;
    held.startTheLoad(true);
    auto& client = held.s.client;
    const int breakpoints = client.sendRequest("setBreakpoints", held.lineTwo());
    const int stack = client.sendRequest("stackTrace", {{"threadId", 1}});
    const int disconnect = client.sendRequest("disconnect");
    const auto answer = client.waitForResponse(disconnect, kAtOnce);
    ASSERT_TRUE(answer.has_value()) << "disconnect waited for the load";
    EXPECT_EQ((*answer)["success"], true);
    for (const int seq : {breakpoints, stack}) {
        const auto refused = client.waitForResponse(seq, 5s);
        ASSERT_TRUE(refused.has_value()) << "request " << seq << " never answered";
        EXPECT_EQ((*refused)["success"], false);
        EXPECT_NE((*refused)["message"].get<std::string>().find(
                      "the client disconnected before it was answered"),
                  std::string::npos)
            << *refused;
    }
    EXPECT_EQ(client.waitForExit(10s), 0);
    testsupport::expectMessagesFitTheSchema(client.transcript());
}

TEST(RequestsDuringLoad, ALoadThatFailsAnswersTheWaitingOnes) {
    for (const bool travel : {false, true}) {
        SCOPED_TRACE(travel ? "time travel" : "default");
        HeldLoad held;
        held.startTheLoad(travel);
        testsupport::writeFile(held.s.workDir + "tmp.rpl", std::string(4096, 'x'));
        auto& client = held.s.client;
        const int breakpoints = client.sendRequest("setBreakpoints", held.lineTwo());
        const int locations = client.sendRequest("breakpointLocations",
                                                 {{"source", {{"path", held.main}}}, {"line", 1}});
        for (const int seq : {breakpoints, locations}) {
            const auto answer = client.waitForResponse(seq, kLoadDelay + 20s);
            ASSERT_TRUE(answer.has_value()) << "request " << seq << " never answered";
        }
        // The replay ends once configured (time travel: configurationDone
        // is still to come).
        if (travel) held.s.configurationDone();
        EXPECT_TRUE(client.waitForEvent("terminated", 20s).has_value());
        held.s.finish(20s);
    }
}

}  // namespace
