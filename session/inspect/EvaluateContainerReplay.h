#pragma once
// The one value an evaluate request produced, so an evaluated array or
// object can be expanded: it lists that value, and the value's own reference
// lists its elements or members.

#include <memory>
#include <string>

#include "session/inspect/VariableContainerReplay.h"

namespace brisel::debug {

class EvaluateContainerReplay : public VariableContainerReplay {
  public:
    EvaluateContainerReplay(std::string name, std::shared_ptr<ObjectValue> value,
                            std::shared_ptr<orvreplay::ReplayStackFrame> frame);

    void expand(VariableFactory& factory) override;

    const std::string& getName() const { return name; }
    const std::shared_ptr<ObjectValue>& getValue() const { return value; }

  private:
    std::shared_ptr<orvreplay::ReplayStackFrame> frame;
    std::shared_ptr<ObjectValue> value;
    std::string name;
};

}  // namespace brisel::debug
