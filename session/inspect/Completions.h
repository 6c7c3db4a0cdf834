#pragma once
// Completions of what the developer types in the debug console (time
// travel): the names visible in a frame that start with the word typed, or,
// after "PATH:" ("NAME:", "NAME[I]:", "A:B:"), the members of the object the
// access path evaluates to, so that what they complete evaluates; and
// history(.

#include <string>
#include <vector>

#include "dap/ProtocolTypes.h"
#include "symbols/ReplayStackFrame.h"

namespace brisel::debug {

// Where the word being completed lies in a line of the request's text.
struct CompletionSpot {
    std::string word;  // typed so far, up to the cursor; may be empty
    // The access path before "PATH:word" ("NAME", "NAME[I]", "A:B");
    // empty when the word stands alone.
    std::string owner;
    // The word's start in its line, counted as the client counts columns,
    // and its length: UTF-16 code units, as the protocol measures text.
    int start = 0;
    int length = 0;
};

// The spot of a cursor at column of line (0: the first line) of text, both
// counted from 1 or from 0 as the client said. Throws std::invalid_argument
// saying which lies outside the text.
CompletionSpot completionSpotOf(const std::string& text, int line, int column, bool linesFrom1,
                                bool columnsFrom1);

// What may replace the word at the spot in the frame, letter case ignored:
// the names of its locals, statics, privates and publics, each once, and
// history(; or, after "PATH:", the members of the object PATH evaluates to.
std::vector<vscode_debug::CompletionItem> completionsAt(orvreplay::ReplayStackFrame& frame,
                                                        const CompletionSpot& spot);

}  // namespace brisel::debug
