#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "dap/ProtocolCallbacks.h"

namespace {

using vscode_debug::JSONRPCDispatcher;

// Records which callback received which text.
class RecordingCallbacks : public vscode_debug::ProtocolCallbacks {
  public:
    std::vector<std::pair<std::string, std::string>> calls;

    void onInitialize(std::string r) override { calls.emplace_back("onInitialize", r); }
    void onConfigurationDone(std::string r) override {
        calls.emplace_back("onConfigurationDone", r);
    }
    void onContinue(std::string r) override { calls.emplace_back("onContinue", r); }
    void onNext(std::string r) override { calls.emplace_back("onNext", r); }
    void onStepInto(std::string r) override { calls.emplace_back("onStepInto", r); }
    void onScope(std::string r) override { calls.emplace_back("onScope", r); }
    void onThreads(std::string r) override { calls.emplace_back("onThreads", r); }
    void onLaunch(std::string r) override { calls.emplace_back("onLaunch", r); }
    void onDisconnect(std::string r) override { calls.emplace_back("onDisconnect", r); }
    void onSetBreakPoint(std::string r) override { calls.emplace_back("onSetBreakPoint", r); }
    void onStackTrace(std::string r) override { calls.emplace_back("onStackTrace", r); }
    void onVariables(std::string r) override { calls.emplace_back("onVariables", r); }
    void onEvaluate(std::string r) override { calls.emplace_back("onEvaluate", r); }
    void onSetExceptionBreakpoints(std::string r) override {
        calls.emplace_back("onSetExceptionBreakpoints", r);
    }
    void onSource(std::string r) override { calls.emplace_back("onSource", r); }
    void onUnsupportedCommand(std::string r) override {
        calls.emplace_back("onUnsupportedCommand", r);
    }
};

class Counted : public vscode_debug::Handler {
  public:
    Counted(int& alive, int& calls) : alive(alive), calls(calls) { ++alive; }
    ~Counted() override { --alive; }
    void handleMethod(std::string) override { ++calls; }

  private:
    int& alive;
    int& calls;
};

bool callText(JSONRPCDispatcher& dispatcher, const std::string& text) {
    return dispatcher.call(text.data(), text.size());
}

struct Wired {
    std::ostringstream out, err;
    vscode_debug::JSONOutput output{out, err};
    JSONRPCDispatcher dispatcher{std::make_unique<vscode_debug::Handler>()};
    RecordingCallbacks callbacks;
    Wired() { vscode_debug::registerCallbackHandlers(dispatcher, output, callbacks); }
};

TEST(Dispatcher, EachCommandReachesItsCallbackWithTheUntouchedText) {
    const std::pair<const char*, const char*> table[] = {
        {"initialize", "onInitialize"},
        {"configurationDone", "onConfigurationDone"},
        {"launch", "onLaunch"},
        {"threads", "onThreads"},
        {"continue", "onContinue"},
        {"next", "onNext"},
        {"stepIn", "onStepInto"},
        {"disconnect", "onDisconnect"},
        {"setBreakpoints", "onSetBreakPoint"},
        {"stackTrace", "onStackTrace"},
        {"scopes", "onScope"},
        {"variables", "onVariables"},
        {"evaluate", "onEvaluate"},
        {"setExceptionBreakpoints", "onSetExceptionBreakpoints"},
        {"source", "onSource"},
    };
    Wired wired;
    EXPECT_EQ(wired.callbacks.jsonOutput, &wired.output);
    for (const auto& [command, callback] : table) {
        wired.callbacks.calls.clear();
        const std::string text =
            std::string("{ \"command\" : \"") + command + "\", \"extra\": [1, 2] }";
        EXPECT_TRUE(callText(wired.dispatcher, text)) << command;
        ASSERT_EQ(wired.callbacks.calls.size(), 1u) << command;
        EXPECT_EQ(wired.callbacks.calls[0].first, callback);
        EXPECT_EQ(wired.callbacks.calls[0].second, text);
    }
}

// Any object with a string command reaches one callback: its own, or the
// catch-all for commands nobody registered. Anything else reaches none.
TEST(Dispatcher, BodiesWithoutAHandlerOfTheirOwnOrWithoutACommand) {
    struct Case {
        const char* label;
        std::string body;
        bool result;
        const char* callback;  // nullptr: none is called
    } cases[] = {
        {"without type or seq", R"({"command":"threads"})", true, "onThreads"},
        {"miscapitalised command", R"({"command":"Threads"})", true, "onUnsupportedCommand"},
        {"unknown command", R"({"command":"stepBack","seq":1,"type":"request"})", true,
         "onUnsupportedCommand"},
        {"empty command", R"({"command":""})", true, "onUnsupportedCommand"},
        {"array", R"([{"command":"threads"}])", false, nullptr},
        {"number command", R"({"command":1})", false, nullptr},
        {"no command", R"({"seq":1})", false, nullptr},
        {"not JSON", R"({"command":"threads")", false, nullptr},
        {"empty", "", false, nullptr},
        {"string", R"("threads")", false, nullptr},
        {"invalid UTF-8", "{\"command\":\"thr\xE9\"}", false, nullptr},
    };
    for (const auto& c : cases) {
        Wired wired;
        EXPECT_EQ(callText(wired.dispatcher, c.body), c.result) << c.label;
        if (c.callback == nullptr) {
            EXPECT_TRUE(wired.callbacks.calls.empty()) << c.label;
        } else {
            ASSERT_EQ(wired.callbacks.calls.size(), 1u) << c.label;
            EXPECT_EQ(wired.callbacks.calls[0].first, c.callback) << c.label;
            EXPECT_EQ(wired.callbacks.calls[0].second, c.body) << c.label;
        }
        EXPECT_EQ(wired.out.str(), "") << c.label;
    }
}

TEST(Dispatcher, BodyIsTakenByLengthNotUpToANul) {
    Wired wired;
    const std::string text = std::string(R"({"command":"threads"})") + "garbage";
    EXPECT_TRUE(wired.dispatcher.call(text.data(), 21));
    ASSERT_EQ(wired.callbacks.calls.size(), 1u);
    EXPECT_EQ(wired.callbacks.calls[0].second, R"({"command":"threads"})");
}

TEST(Dispatcher, RegisteringTwiceReplacesAndDestroysTheFirstHandler) {
    int alive = 0, firstCalls = 0, secondCalls = 0;
    JSONRPCDispatcher dispatcher(std::make_unique<vscode_debug::Handler>());
    dispatcher.registerHandler("next", std::make_unique<Counted>(alive, firstCalls));
    EXPECT_EQ(alive, 1);
    dispatcher.registerHandler("next", std::make_unique<Counted>(alive, secondCalls));
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(callText(dispatcher, R"({"command":"next"})"));
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
}

TEST(ProtocolCallbacks, SequenceNumbersStartAtTwoAndNeverRepeat) {
    RecordingCallbacks callbacks;
    EXPECT_EQ(callbacks.getNextSequenceNumber(), 2);
    EXPECT_EQ(callbacks.getNextSequenceNumber(), 3);
    constexpr int kPerThread = 20000;
    std::vector<int> first, second;
    auto draw = [&callbacks](std::vector<int>& into) {
        for (int i = 0; i < kPerThread; ++i) into.push_back(callbacks.getNextSequenceNumber());
    };
    std::thread a(draw, std::ref(first)), b(draw, std::ref(second));
    a.join();
    b.join();
    std::set<int> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 2u * kPerThread);
    EXPECT_EQ(*all.begin(), 4);
    EXPECT_EQ(*all.rbegin(), 3 + 2 * kPerThread);
}

TEST(ProtocolCallbacks, PrepareErrorResponseKeepsTheRequestIdentity) {
    vscode_debug::Request request;
    request.seq = 9;
    request.command = "launch";
    vscode_debug::Response response(request);
    vscode_debug::ProtocolCallbacks::PrepareErrorResponse(response, vscode_debug::kRequestErrorId,
                                                          "bad");
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.message, "bad");
    EXPECT_EQ(response.seq, 9);
    EXPECT_EQ(response.request_seq, 9);
    EXPECT_EQ(response.command, "launch");
    EXPECT_EQ(response.type, "response");
}

}  // namespace
