#pragma once
// The elements of one array or the members of one object.

#include <memory>
#include <string>
#include <vector>

#include "session/inspect/VariableContainerReplay.h"

namespace brisel::debug {

class PropertyContainerReplay : public VariableContainerReplay {
  public:
    PropertyContainerReplay(std::string name, std::vector<std::shared_ptr<ObjectValue>> values,
                            std::shared_ptr<orvreplay::ReplayStackFrame> frame);

    void expand(VariableFactory& factory) override;

    // The name of the array or object; expansion does not use it.
    const std::string& getName() const { return name; }
    const std::vector<std::shared_ptr<ObjectValue>>& getValues() const { return values; }

  private:
    std::shared_ptr<orvreplay::ReplayStackFrame> frame;
    std::vector<std::shared_ptr<ObjectValue>> values;
    std::string name;
};

}  // namespace brisel::debug
