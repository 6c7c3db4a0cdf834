#pragma once
// The expressions that name what a stop lists (time travel): a variable of
// a frame's scope by its name, a member as PARENT:NAME, an element as
// PARENT[i]. One is given only where it reaches that very entry when
// evaluated in the frame: a static that shares its name with a local, or a
// member whose name the language cannot write, gets none.

#include <optional>
#include <string>

#include "symbols/ObjectValue.h"
#include "symbols/ReplayStackFrame.h"

namespace brisel::debug {

// The path of a child named `name` under a value reached by `parent`: an
// element "[i]" (or "i") of an array as PARENT[i], anything else as
// PARENT:NAME.
std::string childPath(const std::string& parent, bool parentIsArray, const std::string& name);

// The expression, when evaluating it in the frame reaches the value's own
// recorded entry; empty when it does not (or there is no frame).
std::optional<std::string> evaluateNameOf(const orvreplay::ReplayStackFrame* frame,
                                          const std::string& expression, const ObjectValue& value);

}  // namespace brisel::debug
