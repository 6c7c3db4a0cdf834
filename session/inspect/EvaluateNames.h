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

// The evaluateNames of the elements of one array, most made without an
// evaluation each: once the array's path is seen to reach the array, and
// one PATH[i] to parse and reach its element, PATH[i] reaches the element
// that a look-up of "[i]" in the array's scope finds, which is the one
// listed under that name. Any other element is evaluated as evaluateNameOf
// does, so every answer is the one evaluateNameOf gives.
class ElementNames {
  public:
    // The frame must outlive this object.
    ElementNames(const orvreplay::ReplayStackFrame* frame, std::string path,
                 const ObjectValue& array);

    // The element's evaluateName; storedName: the name the array's scope
    // stores it under.
    std::optional<std::string> of(const std::string& storedName, const ObjectValue& element);

  private:
    const orvreplay::ReplayStackFrame* frame;
    std::string path;
    bool arrayReached = false;
    // Whether PATH[i] parses and reaches its element; unknown until tried.
    std::optional<bool> indexedPathsReach;
};

}  // namespace brisel::debug
