#pragma once
// A protocol variable written straight to JSON text, without a JSON tree:
// a listing of a million elements writes each one in a few hundred
// nanoseconds. The text is byte for byte what serializing json(variable)
// gives: members in name order, nothing between tokens, the escapes the
// JSON library writes.

#include <string>

#include "dap/ProtocolTypes.h"

namespace vscode_debug {

// Appends the variable's text to `out` and returns true; returns false,
// `out` left as it was, when one of its texts is not valid UTF-8 (the
// caller serializes the JSON tree, which repairs it).
bool appendVariableText(const Variable& variable, std::string& out);

}  // namespace vscode_debug
