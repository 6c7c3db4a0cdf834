#pragma once
// What a container needs while it expands: turning values into protocol
// variables, and registering a container of its own for every array or
// object it lists. The debug session implements it; keeping it abstract
// lets the containers live below the session.

#include <memory>
#include <optional>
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
    // Time travel: arrays and objects are listed with a reference whose
    // children are read from the symbol only when the editor asks for them,
    // a page at a time (createOnDemandVariable), not read with their parent.
    virtual bool listsChildrenOnDemand() const { return false; }
    // path: the expression that names the value in the frame, from which its
    // children's are made (EvaluateNames.h); none when no expression does.
    virtual vscode_debug::Variable createOnDemandVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::shared_ptr<ObjectValue> value,
        const std::optional<std::string>& path = std::nullopt) {
        (void)frame;
        (void)path;
        return createVariable(*value);
    }
    // Time travel: the variables listed carry the expression that names
    // them (evaluateName).
    virtual bool givesEvaluateNames() const { return false; }

  protected:
    ~VariableFactory() = default;
};

}  // namespace brisel::debug
