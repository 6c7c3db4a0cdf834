/*
 * Feeds hand-built byte streams through the input loop and checks which bodies reach a handler and
 * what lands on the two output streams. Loop tests with no special handler go through runLoop,
 * which joins a recording handler, a dispatcher and string-backed streams and returns everything
 * observed. One table of framing cases serves two tests, read once from a string and once from a
 * buffer that yields single bytes, so both must find the same bodies. The other tests call the
 * length parser and the output side directly, down to exact bytes, and one writes from two threads
 * at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

#include "dap/InputLoop.h"
#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "tests/support/DapClient.h"

namespace {

using vscode_debug::JSONOutput;
using vscode_debug::JSONRPCDispatcher;

// Remembers every body it is handed.
class RecordingHandler : public vscode_debug::Handler {
  public:
    // Keeps a reference, because the dispatcher takes ownership of the handler and the test still
    // needs the list afterwards.
    explicit RecordingHandler(std::vector<std::string>& seen) : seen(seen) {}
    // Stores the parsed message written out again, not the raw bytes. The two compare equal here
    // because the test bodies are already compact and have a single key.
    void handleMethod(const nlohmann::json& message) override { seen.push_back(message.dump()); }

  private:
    std::vector<std::string>& seen;
};

// Hands out its text one byte per read, like a slow pipe.
class SingleByteBuffer : public std::streambuf {
  public:
    explicit SingleByteBuffer(std::string text) : text(std::move(text)) {}

  protected:
    // Exposes a window of one character, so the stream has to come back here for each byte. That
    // puts a refill between CR and LF, inside header names and inside bodies.
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (position >= text.size()) return traits_type::eof();
        current = text[position++];
        setg(&current, &current, &current + 1);
        return traits_type::to_int_type(current);
    }

  private:
    std::string text;
    std::size_t position = 0;
    char current = 0;
};

// Yields prefix, then count filler bytes, then suffix, without holding the
// filler in memory.
class GeneratedBuffer : public std::streambuf {
  public:
    GeneratedBuffer(std::string prefix, std::uint64_t count, std::string suffix)
        : prefix(std::move(prefix)), fillerLeft(count), suffix(std::move(suffix)) {}

  protected:
    // Runs through three stages: prefix, filler, suffix. The stage moves on before a text is
    // shown, so each text appears once, and an empty one falls through to what follows it.
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (stage == 0) {
            stage = 1;
            if (!prefix.empty()) return show(prefix);
        }
        if (stage == 1) {
            if (fillerLeft > 0) {
                // The last window may be short: 10000 filler bytes come out as 8192 and then 1808.
                const auto n = std::min<std::uint64_t>(fillerLeft, sizeof filler);
                fillerLeft -= n;
                std::fill(filler, filler + n, 'x');
                setg(filler, filler, filler + n);
                return traits_type::to_int_type(*gptr());
            }
            stage = 2;
            if (!suffix.empty()) return show(suffix);
        }
        return traits_type::eof();
    }

  private:
    // Points the read window straight into the member string, which must therefore stay unchanged
    // while it is read. Callers check for empty text first, since the first character is read at
    // once.
    int_type show(std::string& text) {
        setg(&text[0], &text[0], &text[0] + text.size());
        return traits_type::to_int_type(*gptr());
    }

    std::string prefix;
    std::uint64_t fillerLeft;
    std::string suffix;
    int stage = 0;
    char filler[8192];
};

struct LoopResult {
    std::vector<std::string> bodies;
    std::string stdoutText;
    std::string stderrText;
};

// Runs the loop until the input ends, as nothing here sets isDone. Only "threads" has a handler,
// so other commands leave no trace in bodies. The result is declared before the dispatcher because
// the handler refers to its list.
LoopResult runLoop(std::istream& input) {
    LoopResult result;
    std::ostringstream out, err;
    JSONOutput output(out, err);
    JSONRPCDispatcher dispatcher;
    dispatcher.registerHandler("threads", std::make_unique<RecordingHandler>(result.bodies));
    bool isDone = false;
    vscode_debug::run(input, output, dispatcher, isDone);
    result.stdoutText = out.str();
    result.stderrText = err.str();
    return result;
}

LoopResult runLoop(const std::string& bytes) {
    std::istringstream input(bytes);
    return runLoop(input);
}

// Exactly 21 bytes long, the length most cases announce; changing this text means changing those
// numbers too.
const std::string kThreads = R"({"command":"threads"})";

struct FramingCase {
    const char* label;
    std::string input;
    std::vector<std::string> bodies;
    std::string stderrContains;  // empty: stderr must stay empty
};

// Each row gives raw input and the bodies that must be dispatched. A header block without a usable
// length has no body, so the text after its blank line is read as further header lines. In the
// capitalisation row the first body becomes an ignored header line, ended by the added line feed,
// and only the second message counts.
std::vector<FramingCase> framingCases() {
    // Rows with a bad length put the next header right after the blank line, which shows that no
    // body bytes were consumed. The "abc" row shows the opposite: exactly 3 bytes are taken before
    // the next header starts.
    return {
        {"two-byte body", "Content-Length: 2\r\n\r\n{}", {}, "JSON dispatch failed!\n"},
        {"CR LF lines", "Content-Length: 21\r\n\r\n" + kThreads, {kThreads}, ""},
        {"bare LF lines", "Content-Length: 21\n\n" + kThreads, {kThreads}, ""},
        {"extra header before",
         "Content-Type: application/json\r\nContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         ""},
        {"extra header after",
         "Content-Length: 21\r\nContent-Type: application/json\r\n\r\n" + kThreads,
         {kThreads},
         ""},
        {"last length counts",
         "Content-Length: 5\r\nContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         ""},
        {"leading plus and blanks", "Content-Length:  +21 \r\n\r\n" + kThreads, {kThreads}, ""},
        {"lone blank line skipped", "\r\nContent-Length: 21\r\n\r\n" + kThreads, {kThreads}, ""},
        {"other capitalisation is no length",
         "content-length: 21\r\n\r\n" + kThreads + "\nContent-Length: 21\n\n" + kThreads,
         {kThreads},
         ""},
        {"no blank after colon is no length", "Content-Length:21\r\n\r\n" + kThreads, {}, ""},
        {"body cut short is dropped", "Content-Length: 40\r\n\r\n" + kThreads, {}, ""},
        {"two messages",
         "Content-Length: 21\r\n\r\n" + kThreads + "Content-Length: 21\r\n\r\n" + kThreads,
         {kThreads, kThreads},
         ""},
        {"not JSON goes on",
         "Content-Length: 3\r\n\r\nabcContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         "JSON dispatch failed!\n"},
        {"letters in length",
         "Content-Length: 2x\r\n\r\nContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         "is not a number"},
        {"negative length",
         "Content-Length: -5\r\n\r\nContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         "is not a number"},
        {"inner blank in length", "Content-Length: 2 1\r\n\r\n" + kThreads, {}, "is not a number"},
        {"empty length",
         "Content-Length: \r\n\r\nContent-Length: 21\r\n\r\n" + kThreads,
         {kThreads},
         "is not a number"},
        {"huge length ends with the input",
         "Content-Length: 99999999999999999999999\r\n\r\n{}",
         {},
         "above the limit"},
        {"unregistered command meets the silent default handler",
         R"(Content-Length: 21)"
         "\r\n\r\n"
         R"({"command":"Threads"})",
         {},
         ""},
    };
}

TEST(InputLoop, FramesAreReadAsTheHeaderRulesSay) {
    for (const auto& c : framingCases()) {
        const LoopResult result = runLoop(c.input);
        EXPECT_EQ(result.bodies, c.bodies) << c.label;
        // Diagnostics must stay off the protocol stream, where they would corrupt the framing for
        // the client.
        EXPECT_TRUE(result.stdoutText.empty()) << c.label;
        if (c.stderrContains.empty()) {
            EXPECT_EQ(result.stderrText, "") << c.label;
        } else {
            EXPECT_NE(result.stderrText.find(c.stderrContains), std::string::npos)
                << c.label << ": " << result.stderrText;
        }
    }
}

// Compares bodies only; the diagnostics for the same rows are checked by the test above.
TEST(InputLoop, ReaderFedOneByteAtATimeSeesTheSameMessages) {
    for (const auto& c : framingCases()) {
        SingleByteBuffer buffer(c.input);
        std::istream input(&buffer);
        EXPECT_EQ(runLoop(input).bodies, c.bodies) << c.label;
    }
}

TEST(InputLoop, BodyAboveTheBoundIsSkippedAndTheNextMessageRead) {
    // One more than the bound is the smallest length that must be refused.
    const std::uint64_t length = vscode_debug::kMaxBodyLength + 1;
    // The filler is as long as the announced body, so the suffix starts exactly where the body
    // ends. Skipping one byte too few or too many would spoil the next header's name and lose the
    // message.
    GeneratedBuffer buffer("Content-Length: " + std::to_string(length) + "\r\n\r\n", length,
                           "Content-Length: 21\r\n\r\n" + kThreads);
    std::istream input(&buffer);
    const LoopResult result = runLoop(input);
    EXPECT_EQ(result.bodies, std::vector<std::string>{kThreads});
    EXPECT_NE(result.stderrText.find("above the limit"), std::string::npos);
}

TEST(InputLoop, VeryLongHeaderLineIsIgnored) {
    // The blank line after the overlong line closes a block that holds no length, so reading
    // starts afresh at the real header.
    const std::string line(4 * vscode_debug::kMaxHeaderLineLength, 'a');
    const LoopResult result = runLoop(line + "\r\n\r\nContent-Length: 21\r\n\r\n" + kThreads);
    EXPECT_EQ(result.bodies, std::vector<std::string>{kThreads});
}

TEST(InputLoop, StopsWhenIsDoneIsSetAfterAMessage) {
    std::istringstream input("Content-Length: 21\r\n\r\n" + kThreads +
                             "Content-Length: 21\r\n\r\n" + kThreads);
    std::ostringstream out, err;
    JSONOutput output(out, err);
    JSONRPCDispatcher dispatcher;
    bool isDone = false;
    std::vector<std::string> seen;
    class StopAfterFirst : public vscode_debug::Handler {
      public:
        StopAfterFirst(bool& done, std::vector<std::string>& seen) : done(done), seen(seen) {}
        void handleMethod(const nlohmann::json& message) override {
            seen.push_back(message.dump());
            // Refers to the same flag that run was given, so the second message, although complete
            // in the input, must stay unread.
            done = true;
        }
        bool& done;
        std::vector<std::string>& seen;
    };
    dispatcher.registerHandler("threads", std::make_unique<StopAfterFirst>(isDone, seen));
    vscode_debug::run(input, output, dispatcher, isDone);
    EXPECT_EQ(seen.size(), 1u);
}

// The exception text has to reach the error stream, and the message behind the failing one must
// still be dispatched.
TEST(InputLoop, HandlerThatThrowsDoesNotEndTheLoop) {
    class Throwing : public vscode_debug::Handler {
      public:
        void handleMethod(const nlohmann::json&) override { throw std::runtime_error("boom"); }
    };
    std::vector<std::string> seen;
    // The line ends sit in an ordinary literal because raw strings would keep the backslashes as
    // text. The "continue" body is 22 bytes, one more than the "threads" body.
    std::istringstream input(R"(Content-Length: 22)"
                             "\r\n\r\n"
                             R"({"command":"continue"})"
                             "Content-Length: 21\r\n\r\n" +
                             kThreads);
    std::ostringstream out, err;
    JSONOutput output(out, err);
    JSONRPCDispatcher dispatcher;
    dispatcher.registerHandler("continue", std::make_unique<Throwing>());
    dispatcher.registerHandler("threads", std::make_unique<RecordingHandler>(seen));
    bool isDone = false;
    vscode_debug::run(input, output, dispatcher, isDone);
    EXPECT_EQ(seen, std::vector<std::string>{kThreads});
    EXPECT_NE(err.str().find("boom"), std::string::npos);
}

// Surrounding blanks, a trailing CR, one plus sign and leading zeros are accepted. 4294967296 does
// not fit in 32 bits and must survive intact, while a number beyond 64 bits is still a number and
// saturates at UINT64_MAX.
TEST(ContentLengthValue, ParsesDecimalNumbersOnly) {
    using Kind = vscode_debug::ContentLength::Kind;
    struct Case {
        const char* text;
        Kind kind;
        std::uint64_t value;
    } cases[] = {
        {"57", Kind::Number, 57},
        {" +7\r", Kind::Number, 7},
        {"007", Kind::Number, 7},
        {"0", Kind::Number, 0},
        {"4294967296", Kind::Number, 4294967296ull},
        {"99999999999999999999999", Kind::Number, UINT64_MAX},
        {"", Kind::NotANumber, 0},
        {"-1", Kind::NotANumber, 0},
        {"1 2", Kind::NotANumber, 0},
        {"12abc", Kind::NotANumber, 0},
        {"+", Kind::NotANumber, 0},
        {"0x10", Kind::NotANumber, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = vscode_debug::parseContentLength(c.text);
        EXPECT_EQ(parsed.kind, c.kind) << "'" << c.text << "'";
        // The value is checked only for numbers, so the zeros in the other rows promise nothing.
        if (c.kind == Kind::Number) {
            EXPECT_EQ(parsed.value, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(JSONOutput, FramesBodiesByByteCount) {
    const std::string body57(57, 'a');
    EXPECT_EQ(JSONOutput::createJsonRpc(body57), "Content-Length: 57\r\n\r\n" + body57);
    // The accented letter takes two bytes in UTF-8, so with its quotes the body counts 4 bytes,
    // not 3 characters.
    EXPECT_EQ(JSONOutput::createJsonRpc(std::string("\"\xC3\xA9\"")),
              "Content-Length: 4\r\n\r\n\"\xC3\xA9\"");
    EXPECT_EQ(JSONOutput::createJsonRpc(std::string()), "Content-Length: 0\r\n\r\n");
}

TEST(JSONOutput, SerialisesCompactlyWithSortedKeysAndMinimalEscapes) {
    const nlohmann::json value = {{"z", 1}, {"a", "q\"\\\b\f\n\r\t\x01/"}, {"m", {{"b", true}}}};
    EXPECT_EQ(JSONOutput::serialize(value),
              R"({"a":"q\"\\\b\f\n\r\t\u0001/","m":{"b":true},"z":1})");
}

// Strings that are not valid UTF-8 are converted byte by byte as Windows-1252: E9 becomes C3 A9,
// and 80 becomes the three bytes of the euro sign. Keys are converted as well as values, and so is
// text passed in already serialised. The length is counted after conversion, hence 26 and 10.
TEST(JSONOutput, InvalidUtf8IsConvertedInsteadOfFailing) {
    std::ostringstream out, err;
    JSONOutput output(out, err);
    nlohmann::json value = {{"value", std::string("caf\xE9")}, {std::string("k\x80"), 1}};
    output.writeMessage(value);
    output.writeMessage(std::string("{\"v\":\"\xE7\"}"));
    EXPECT_EQ(out.str(),
              "Content-Length: 26\r\n\r\n{\"k\xE2\x82\xAC\":1,\"value\":\"caf\xC3\xA9\"}"
              "Content-Length: 10\r\n\r\n{\"v\":\"\xC3\xA7\"}");
}

TEST(JSONOutput, LogWritesDiagnosticsToTheLogStreamOnly) {
    std::ostringstream out, err;
    JSONOutput output(out, err);
    // The text is written as it stands, with no line end added.
    output.log("no newline");
    EXPECT_EQ(err.str(), "no newline");
    EXPECT_EQ(out.str(), "");
}

// Each frame must be written as one unit. The padding makes the frames longer, which gives the
// threads more room to collide.
TEST(JSONOutput, FramesFromTwoThreadsNeverInterleave) {
    std::ostringstream out, err;
    JSONOutput output(out, err);
    constexpr int kPerThread = 300;
    auto writer = [&output](const std::string& tag) {
        for (int i = 0; i < kPerThread; ++i)
            output.writeMessage(
                nlohmann::json{{"tag", tag}, {"i", i}, {"pad", std::string(200, 'p')}});
    };
    std::thread first(writer, "a"), second(writer, "b");
    first.join();
    second.join();
    // Read only after both joins, since a string stream has no locking of its own.
    std::string bytes = out.str();
    const auto messages = testsupport::takeFrames(bytes);
    // Taking the frames empties the string, so anything left over would be a broken or partial
    // frame.
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(messages.size(), 2u * kPerThread);
    int nextA = 0, nextB = 0;
    for (const auto& m : messages) {
        // Selects the counter of the thread that wrote the frame. The threads may mix freely, but
        // each one's own messages must keep their order.
        int& next = m["tag"] == "a" ? nextA : nextB;
        EXPECT_EQ(m["i"], next);
        ++next;
    }
    EXPECT_EQ(nextA, kPerThread);
    EXPECT_EQ(nextB, kPerThread);
}

}  // namespace
