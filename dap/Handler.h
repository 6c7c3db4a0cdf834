#pragma once
// Runs one command on a request the dispatcher has parsed.

#include <nlohmann/json.hpp>

namespace vscode_debug {

class Handler {
  public:
    virtual ~Handler() = default;
    virtual void handleMethod(const nlohmann::json& request) = 0;
};

}  // namespace vscode_debug
