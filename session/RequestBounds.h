#pragma once
// The bounds of what one request may ask and one answer may hold, so that
// every request is answered within a second and in bounded memory, whatever
// it asks. A request past a bound is refused with a message naming it; a
// value past its bound is shown cut, with a marker giving its whole length
// (common/ClippedText.h).

#include <cstddef>
#include <string>

namespace brisel::debug::bounds {

// Breakpoints of one setBreakpoints or setDataBreakpoints request.
inline constexpr std::size_t kBreakpointsPerRequest = 50'000;
// Line breakpoints kept over all sources.
inline constexpr std::size_t kBreakpointsInAll = 200'000;
// A breakpoint's condition, hit condition or log message, or a data id.
inline constexpr std::size_t kRuleTextLength = 4096;
// The expression of an evaluate, the text of a completions request, the
// name of a dataBreakpointInfo request.
inline constexpr std::size_t kExpressionLength = 65'536;
// A value text in a variables or evaluate answer, and a logpoint's output.
inline constexpr std::size_t kValueTextLength = 64 * 1024;
// A value text in the answer to an evaluate for the clipboard.
inline constexpr std::size_t kClipboardTextLength = 16 * 1024 * 1024;

// "<command>: <what> has <length> characters; at most <limit> are taken".
inline std::string tooLong(const std::string& command, const std::string& what, std::size_t length,
                           std::size_t limit) {
    return command + ": " + what + " has " + std::to_string(length) + " characters; at most " +
           std::to_string(limit) + " are taken";
}

}  // namespace brisel::debug::bounds
