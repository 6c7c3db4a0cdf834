#pragma once
#include <string>

namespace vscode_debug {

// Receives the protocol layer's own diagnostic text.
class Logger {
  public:
    virtual ~Logger() = default;
    virtual void log(const std::string& text) = 0;
};

}  // namespace vscode_debug
