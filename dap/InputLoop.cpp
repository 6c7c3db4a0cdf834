/*
 * Reads length-prefixed messages from a stream and hands each body to the dispatcher, one at a
 * time on the calling thread. A header block yields a length, where 0 stands for nothing to read;
 * the body is then read whole, or skipped when it is too long. Both paths consume exactly the
 * announced bytes, which keeps the stream aligned on the next header. The loop ends when the input
 * does or when the done flag is set after a request.
 */
#include "dap/InputLoop.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "common/TrimmedText.h"
#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"

namespace vscode_debug {
namespace {

const std::string kLengthHeader = "Content-Length: ";
constexpr std::size_t kDiscardChunk = 64 * 1024;
constexpr std::size_t kQuotedValueLength = 40;

// Reads up to a line feed (consumed, not kept). Beyond maxLength the bytes are
// consumed and dropped, so a line without end cannot grow without bound.
void readHeaderLine(std::istream& input, std::string& line) {
    line.clear();
    std::streambuf* buffer = input.rdbuf();
    for (;;) {
        const auto c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // Reading through the buffer bypasses the stream's own state, so the end is recorded
            // by hand. As with getline, an unterminated last line sets only eofbit and can still
            // be used, while an end with no text also sets failbit.
            input.setstate(line.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return;
        }
        if (c == '\n') return;
        if (line.size() < kMaxHeaderLineLength) line.push_back(static_cast<char>(c));
    }
}

std::string quoted(const std::string& value) {
    if (value.size() <= kQuotedValueLength) return "'" + value + "'";
    return "'" + value.substr(0, kQuotedValueLength) + "...'";
}

// Reads the header block; returns the announced length, 0 when none.
std::uint64_t readHeaderBlock(std::istream& input, JSONOutput& output) {
    std::uint64_t pendingLength = 0;
    std::string line;
    while (input.good()) {
        // Cleared first, so that an EINTR left by an earlier call cannot make a real end of input
        // look like an interrupted read and be retried forever.
        errno = 0;
        readHeaderLine(input, line);
        if (!input.good() && errno == EINTR) {
            input.clear();
            continue;
        }
        if (line.compare(0, kLengthHeader.size(), kLengthHeader) == 0) {
            const std::string value = line.substr(kLengthHeader.size());
            const ContentLength length = parseContentLength(value);
            if (length.kind == ContentLength::Kind::NotANumber) {
                output.log("Content-Length " + quoted(std::string(textutil::trimmed(value))) +
                           " is not a number; the block has no length\n");
                // Drops the length of an earlier header in the same block too: the last
                // Content-Length decides.
                pendingLength = 0;
            } else {
                pendingLength = length.value;
            }
            continue;
        }
        // The line feed is already gone but a carriage return remains, so the separator line
        // arrives as "\r" and is empty only once trimmed. Other headers fall through and are
        // ignored.
        if (textutil::trimmed(line).empty()) break;
    }
    return pendingLength;
}

// Skips an oversized body in small pieces; false when the input ended first.
bool discardBody(std::istream& input, std::uint64_t length) {
    std::vector<char> chunk(kDiscardChunk);
    while (length > 0) {
        const auto piece =
            static_cast<std::streamsize>(std::min<std::uint64_t>(length, kDiscardChunk));
        input.read(chunk.data(), piece);
        if (input.gcount() != piece) return false;
        length -= static_cast<std::uint64_t>(piece);
    }
    return true;
}

}  // namespace

// Accepts blanks around the digits and one leading plus: " +12\r" gives 12, while "-5", "1 2" and
// "++1" return the result as constructed.
ContentLength parseContentLength(const std::string& headerValue) {
    std::string digits(textutil::trimmed(headerValue));
    if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
    ContentLength result;
    if (digits.empty()) return result;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return result;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Saturates instead of wrapping, so a huge length cannot come out small. With
        // 1844674407370955161 read so far, a digit 5 still fits and gives the maximum, while a 6
        // is clamped to it; further digits leave it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    result.kind = ContentLength::Kind::Number;
    result.value = value;
    return result;
}

void run(std::istream& input, JSONOutput& output, JSONRPCDispatcher& dispatcher, bool& isDone) {
    while (input.good()) {
        const std::uint64_t length = readHeaderBlock(input, output);
        // Covers a missing header, an explicit zero and an unreadable number alike; if the input
        // has ended, the loop condition stops the next round.
        if (length == 0) continue;
        if (length > kMaxBodyLength) {
            output.log("Content-Length " + std::to_string(length) +
                       " is above the limit; the body is skipped\n");
            if (!discardBody(input, length)) return;
            continue;
        }
        std::vector<char> body(static_cast<std::size_t>(length), '\0');
        input.read(body.data(), static_cast<std::streamsize>(length));
        // A body cut short by the end of input is dropped, never dispatched in part.
        if (static_cast<std::uint64_t>(input.gcount()) != length) return;
        bool dispatched = false;
        // The one catch-all of the request thread: whatever a handler does,
        // the loop lives on.
        try {
            dispatched = dispatcher.call(body.data(), body.size());
        } catch (const std::exception& e) {
            output.log(std::string("Request handling failed: ") + e.what() + "\n");
            // Marks the request as handled so that the failure is not logged a second time below.
            dispatched = true;
        } catch (...) {
            output.log("Request handling failed\n");
            dispatched = true;
        }
        if (!dispatched) output.log("JSON dispatch failed!\n");
        // Looked at only after a request, so a handler that sets the flag ends the loop before
        // another read can block.
        if (isDone) return;
    }
}

}  // namespace vscode_debug
