#pragma once
// A text cut to a bound for showing: a value too long for one answer, or a
// piece of a request quoted in an error message. The cut never splits a
// UTF-8 sequence, and a marker after it says how long the whole text is.

#include <cstddef>
#include <string>
#include <string_view>

namespace textutil {

// The text itself when it has at most `limit` bytes; otherwise its first
// bytes up to the limit (fewer, to end on a whole UTF-8 sequence), then
// " … [N bytes in all]".
std::string clippedText(std::string_view text, std::size_t limit);

// Cuts the text in place as clippedText does; true when it was cut.
bool clipInPlace(std::string& text, std::size_t limit);

// How much of a request's text an error message quotes.
inline constexpr std::size_t kQuotedInputLimit = 200;

// The text as an error message quotes it: clipped to kQuotedInputLimit.
inline std::string quotedInput(std::string_view text) {
    return clippedText(text, kQuotedInputLimit);
}

}  // namespace textutil
