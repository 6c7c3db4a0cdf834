#pragma once
// The input loop: reads framed requests and hands each body to the dispatcher.

#include <cstdint>
#include <istream>
#include <string>

namespace vscode_debug {

class JSONOutput;
class JSONRPCDispatcher;

// Bodies above this size are read in small pieces and thrown away instead of
// being allocated.
constexpr std::uint64_t kMaxBodyLength = 64ull * 1024 * 1024;
// Header lines above this size keep only their start; the rest is skipped.
constexpr std::size_t kMaxHeaderLineLength = 64 * 1024;

// The value of a "Content-Length" header after the sixteen characters of the
// header name, as the input loop understands it.
struct ContentLength {
    enum class Kind { Number, NotANumber };
    Kind kind = Kind::NotANumber;
    // Saturates at UINT64_MAX for longer numbers.
    std::uint64_t value = 0;
};

// Trims white space at both ends, accepts one leading "+", then requires
// decimal digits only.
ContentLength parseContentLength(const std::string& headerValue);

// Reads messages until the input ends or fails, or isDone is true after a
// message. Dispatches synchronously on the calling thread.
void run(std::istream& input, JSONOutput& output, JSONRPCDispatcher& dispatcher, bool& isDone);

}  // namespace vscode_debug
