#pragma once
#include <string>

namespace vscode_debug {

// Runs one command. The base does nothing: it serves as the dispatcher's
// unknown-method handler.
class Handler {
  public:
    virtual ~Handler() = default;
    virtual void handleMethod(std::string message) { (void)message; }
};

}  // namespace vscode_debug
