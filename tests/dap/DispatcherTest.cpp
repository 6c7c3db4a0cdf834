// The dispatcher routes each parsed request to the handler of its command;
// the typed request handler reads the record once and turns every error into
// a failed response naming the command and the member; the message channel
// numbers what it writes.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "dap/MessageChannel.h"
#include "dap/Protocol.h"
#include "dap/RequestHandler.h"

namespace {

using nlohmann::json;
using vscode_debug::JSONRPCDispatcher;

// Records the requests it receives under its name.
class Recording : public vscode_debug::Handler {
  public:
    // The calls argument is kept as a reference, so several handlers can log into one vector and
    // the test sees which of them was reached, in order.
    Recording(std::string name, std::vector<std::pair<std::string, json>>& calls)
        : name(std::move(name)), calls(calls) {}
    // Stores a copy of the request next to the handler's name, so the test can still compare it
    // once the dispatcher has returned from the call.
    void handleMethod(const json& request) override { calls.emplace_back(name, request); }

  private:
    std::string name;
    // Belongs to the test. The dispatcher owns the handlers, so each test declares this vector
    // before the dispatcher and the reference stays valid for as long as a handler lives.
    std::vector<std::pair<std::string, json>>& calls;
};

// Tracks living instances and calls in integers owned by the test, so a test can see that a
// handler was destroyed without holding a pointer to it.
class Counted : public vscode_debug::Handler {
  public:
    // In the constructor body alive means the parameter, which hides the member. Both refer to the
    // same integer of the test, so the increment pairs with the decrement in the destructor.
    Counted(int& alive, int& calls) : alive(alive), calls(calls) { ++alive; }
    ~Counted() override { --alive; }
    void handleMethod(const json&) override { ++calls; }

  private:
    int& alive;
    int& calls;
};

// Passes the size explicitly because the dispatcher takes a pointer and a length. The empty body
// therefore arrives as length 0.
bool callText(JSONRPCDispatcher& dispatcher, const std::string& text) {
    return dispatcher.call(text.data(), text.size());
}

// Any object with a string command reaches one handler: its own, or the
// catch-all for commands nobody registered. Anything else reaches none.
TEST(Dispatcher, EachBodyReachesItsHandlerTheCatchAllOrNone) {
    struct Case {
        const char* label;
        std::string body;
        // What call must return: true for any object with a string command, even when only the
        // catch-all takes it, and false for a body that reaches no handler.
        bool result;
        const char* handler;  // nullptr: none is called
    } cases[] = {
        {"registered command", R"({"command":"threads","extra":[1,2]})", true, "threads"},
        {"without type or seq", R"({"command":"next"})", true, "next"},
        {"miscapitalised command", R"({"command":"Threads"})", true, "unknown"},
        {"unknown command", R"({"command":"stepBack","seq":1,"type":"request"})", true, "unknown"},
        {"empty command", R"({"command":""})", true, "unknown"},
        {"array", R"([{"command":"threads"}])", false, nullptr},
        {"number command", R"({"command":1})", false, nullptr},
        {"no command", R"({"seq":1})", false, nullptr},
        {"not JSON", R"({"command":"threads")", false, nullptr},
        {"empty", "", false, nullptr},
        {"string", R"("threads")", false, nullptr},
        {"invalid UTF-8", "{\"command\":\"thr\xE9\"}", false, nullptr},
    };
    // Each row gets its own dispatcher and its own log, so a call made for one row cannot be
    // counted in the next.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, json>> calls;
        JSONRPCDispatcher dispatcher;
        dispatcher.registerHandler("threads", std::make_unique<Recording>("threads", calls));
        dispatcher.registerHandler("next", std::make_unique<Recording>("next", calls));
        dispatcher.setUnknownHandler(std::make_unique<Recording>("unknown", calls));
        EXPECT_EQ(callText(dispatcher, c.body), c.result) << c.label;
        if (c.handler == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.label;
        } else {
            // Exactly one call: a registered command must not reach the catch-all as well. The
            // assertion stops the test here because the next lines read calls[0].
            ASSERT_EQ(calls.size(), 1u) << c.label;
            EXPECT_EQ(calls[0].first, c.handler) << c.label;
            // The handler gets the whole object, including members the dispatcher does not need,
            // such as extra. The body is parsed only in this branch because some rows without a
            // handler hold text that would make json::parse throw.
            EXPECT_EQ(calls[0].second, json::parse(c.body)) << c.label;
        }
    }
    // Without a catch-all an unknown command reaches nobody.
    JSONRPCDispatcher bare;
    // The return value says that the body was a request, not that a handler ran: with nothing
    // registered the result is still true.
    EXPECT_TRUE(callText(bare, R"({"command":"restart"})"));
}

TEST(Dispatcher, BodyIsTakenByLengthNotUpToANul) {
    std::vector<std::pair<std::string, json>> calls;
    JSONRPCDispatcher dispatcher;
    dispatcher.registerHandler("threads", std::make_unique<Recording>("threads", calls));
    // The object is 21 bytes long and 7 bytes of other text follow it without a NUL between them.
    // A dispatcher that read past the given length would meet that text and not find a valid
    // document.
    const std::string text = std::string(R"({"command":"threads"})") + "garbage";
    EXPECT_TRUE(dispatcher.call(text.data(), 21));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, json::parse(R"({"command":"threads"})"));
}

TEST(Dispatcher, RegisteringTwiceReplacesAndDestroysTheFirstHandler) {
    // Declared before the dispatcher because the handler it still owns at the end of the test
    // decrements alive when it is destroyed.
    int alive = 0, firstCalls = 0, secondCalls = 0;
    JSONRPCDispatcher dispatcher;
    dispatcher.registerHandler("next", std::make_unique<Counted>(alive, firstCalls));
    EXPECT_EQ(alive, 1);
    // The second handler is constructed before the first is let go, so alive passes through 2 and
    // must be back at 1 once the call returns.
    dispatcher.registerHandler("next", std::make_unique<Counted>(alive, secondCalls));
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(callText(dispatcher, R"({"command":"next"})"));
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);
}

// What one request through a typed handler writes.
json answerOf(const std::string& body,
              std::function<json(const vscode_debug::NextRequest&)> answer) {
    std::ostringstream out, err;
    vscode_debug::JSONOutput output(out, err);
    vscode_debug::MessageChannel channel(output);
    // Output, channel and handler are built anew for each call, so sequence numbers start over and
    // one answer cannot depend on an earlier one.
    vscode_debug::RequestHandler<vscode_debug::NextRequest> handler(channel, std::move(answer));
    handler.handleMethod(json::parse(body));
    const std::string text = out.str();
    // A null value stands for nothing written, which callers can tell apart from a response
    // because a response is an object.
    if (text.empty()) return json();
    // Skips the header, which ends at the blank line. The rest must be one JSON document: a second
    // framed message behind it would make the parse throw.
    return json::parse(text.substr(text.find("\r\n\r\n") + 4));
}

TEST(RequestHandler, ReadsTheRecordOnceAndTurnsErrorsIntoFailedResponses) {
    const auto answered = [](const vscode_debug::NextRequest& r) -> json {
        return vscode_debug::NextResponse(r);
    };
    const json ok = answerOf(
        R"({"seq":4,"type":"request","command":"next","arguments":{"threadId":1}})", answered);
    EXPECT_EQ(ok["success"], true);
    EXPECT_EQ(ok["request_seq"], 4);

    struct Case {
        const char* label;
        std::string body;
        const char* message;
        int seq;
    } cases[] = {
        {"missing arguments", R"({"seq":5,"type":"request","command":"next"})",
         "next: arguments is missing", 5},
        {"mistyped member",
         R"({"seq":6,"type":"request","command":"next","arguments":{"threadId":"x"}})",
         "next: arguments.threadId must be an integer", 6},
        {"no seq: a fresh one", R"({"type":"request","command":"next","arguments":{"threadId":1}})",
         "next: seq is missing", 2},
    };
    // The message is the command, a colon and the reader's own error. A failed response reuses the
    // seq of its request, 5 or 6 here. The last row has none to reuse, so it takes the first
    // number a new channel hands out, which is 2.
    for (const Case& c : cases) {
        const json failed = answerOf(c.body, answered);
        EXPECT_EQ(failed["success"], false) << c.label;
        EXPECT_EQ(failed["message"], c.message) << c.label;
        EXPECT_EQ(failed["seq"], c.seq) << c.label;
        EXPECT_EQ(failed["body"]["error"]["id"], vscode_debug::kRequestErrorId) << c.label;
    }
    // An exception thrown by the answer itself takes the same path as a reading error: its text
    // follows the command name in the message.
    const json thrown =
        answerOf(R"({"seq":7,"type":"request","command":"next","arguments":{"threadId":1}})",
                 [](const vscode_debug::NextRequest&) -> json {
                     throw std::runtime_error("the replay is gone");
                 });
    EXPECT_EQ(thrown["message"], "next: the replay is gone");
    // An answer that returns null asks for no response at all, so the stream stays empty.
    EXPECT_TRUE(
        answerOf(R"({"seq":8,"type":"request","command":"next","arguments":{"threadId":1}})",
                 [](const vscode_debug::NextRequest&) { return json(); })
            .is_null());
}

// The step after the response runs once it is written, whether the answer
// succeeded, failed to read or wrote nothing.
TEST(RequestHandler, TheStepAfterTheResponseRunsOnceItIsWritten) {
    const struct Case {
        const char* label;
        std::string body;
        bool answers;
        bool written;
    } cases[] = {
        {"answered", R"({"seq":4,"type":"request","command":"next","arguments":{"threadId":1}})",
         true, true},
        {"record unreadable", R"({"seq":5,"type":"request","command":"next"})", true, true},
        {"no answer", R"({"seq":6,"type":"request","command":"next","arguments":{"threadId":1}})",
         false, false},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        vscode_debug::JSONOutput output(out, err);
        vscode_debug::MessageChannel channel(output);
        // Holds what the stream contained each time the step ran, so the number of entries is the
        // number of runs and each entry shows what was already written.
        std::vector<std::string> writtenBeforeStep;
        const bool answers = c.answers;
        // The step captures the stream and the vector by reference. Both are declared before the
        // handler and so outlive it.
        vscode_debug::RequestHandler<vscode_debug::NextRequest> handler(
            channel,
            [answers](const vscode_debug::NextRequest& r) -> json {
                return answers ? json(vscode_debug::NextResponse(r)) : json();
            },
            [&] { writtenBeforeStep.push_back(out.str()); });
        handler.handleMethod(json::parse(c.body));
        ASSERT_EQ(writtenBeforeStep.size(), 1u) << c.label;
        EXPECT_EQ(writtenBeforeStep[0].empty(), !c.written) << c.label;
        // Equal texts mean that the response was complete when the step ran and that nothing was
        // written afterwards.
        EXPECT_EQ(writtenBeforeStep[0], out.str()) << c.label << ": the step writes nothing";
    }
}

TEST(MessageChannel, SequenceNumbersStartAtTwoAndNeverRepeat) {
    std::ostringstream out, err;
    vscode_debug::JSONOutput output(out, err);
    vscode_debug::MessageChannel channel(output);
    EXPECT_EQ(channel.nextSequenceNumber(), 2);
    EXPECT_EQ(channel.nextSequenceNumber(), 3);
    constexpr int kPerThread = 20000;
    std::vector<int> first, second;
    // Each thread fills its own vector, so the channel's counter is the one thing the two threads
    // share.
    auto draw = [&channel](std::vector<int>& into) {
        for (int i = 0; i < kPerThread; ++i) into.push_back(channel.nextSequenceNumber());
    };
    // std::thread copies its arguments, so std::ref is needed for the numbers to land in the
    // vectors of the test.
    std::thread a(draw, std::ref(first)), b(draw, std::ref(second));
    a.join();
    b.join();
    std::set<int> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    // A set drops duplicates, so 40000 entries mean that no number was drawn twice. With 2 and 3
    // already taken, the smallest must be 4 and the largest 3 + 40000 = 40003, which leaves no
    // room for a gap.
    EXPECT_EQ(all.size(), 2u * kPerThread);
    EXPECT_EQ(*all.begin(), 4);
    EXPECT_EQ(*all.rbegin(), 3 + 2 * kPerThread);
}

TEST(MessageChannel, PrepareErrorResponseKeepsTheRequestIdentity) {
    vscode_debug::Request request;
    request.seq = 9;
    request.command = "launch";
    vscode_debug::Response response(request);
    vscode_debug::PrepareErrorResponse(response, vscode_debug::kRequestErrorId, "bad");
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.message, "bad");
    // The response carries the number of the request both as its own seq and as request_seq, and
    // turning it into an error changes neither.
    EXPECT_EQ(response.seq, 9);
    EXPECT_EQ(response.request_seq, 9);
    EXPECT_EQ(response.command, "launch");
    EXPECT_EQ(response.type, "response");
}

// A message quoting a huge request keeps its first words and says how long
// it was.
TEST(MessageChannel, AFailureMessageIsCutToItsBound) {
    vscode_debug::Request request;
    request.seq = 3;
    request.command = "evaluate";
    vscode_debug::Response response(request);
    // The opening words are 22 bytes long, so the whole text has 10000022 bytes, the number the
    // shortened message has to quote.
    const std::string text = "evaluate: cannot read " + std::string(10'000'000, 'x');
    vscode_debug::PrepareErrorResponse(response, vscode_debug::kRequestErrorId, text);
    // The 40 bytes on top of the bound leave room for the note about the full length, whose
    // bracketed part takes 23 bytes here.
    EXPECT_LE(response.message.size(), vscode_debug::kLongestErrorMessage + 40);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix
    // without scanning the message.
    EXPECT_EQ(response.message.rfind("evaluate: cannot read xxx", 0), 0u);
    EXPECT_NE(response.message.find("[10000022 bytes in all]"), std::string::npos);
}

}  // namespace
