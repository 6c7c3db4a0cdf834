#pragma once
// What stops an overview from being written: the recording is missing or
// unreadable, the execution is not in it, or the file cannot be written.
// The message is one line, naming the path at fault.

#include <stdexcept>
#include <string>

namespace qxoverview {

class OverviewError : public std::runtime_error {
  public:
    explicit OverviewError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qxoverview
