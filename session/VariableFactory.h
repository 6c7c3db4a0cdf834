#pragma once
// What a container needs while it expands: turning values into protocol
// variables, and registering a container of its own for every array or
// object it lists. The debug session implements it; keeping it abstract
// lets the containers live below the session.

#include <memory>
#include <string>
#include <vector>

#include "dap/ProtocolTypes.h"
#include "symbols/ObjectValue.h"
#include "symbols/ReplayStackFrame.h"

namespace brisel::debug {

class VariableFactory {
  public:
    // A variable without reference for a plain value.
    virtual vscode_debug::Variable createVariable(ObjectValue value) = 0;
    // A variable "array" whose new reference lists the children.
    virtual vscode_debug::Variable createArrayVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) = 0;
    // A variable "<name>(O)" of value "object" whose new reference lists the members.
    virtual vscode_debug::Variable createObjetVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) = 0;

  protected:
    ~VariableFactory() = default;
};

}  // namespace brisel::debug
