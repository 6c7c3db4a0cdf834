#pragma once
// The result of resolving a recorded source name to a file of the workspace.

#include <string>
#include <utility>

namespace brisel::debug {

class FileCache {
  public:
    FileCache() = default;
    FileCache(std::string fileName, std::string path)
        : fileName(std::move(fileName)), path(std::move(path)) {}

    bool found() const { return !fileName.empty(); }

    std::string fileName;  // last path component, extension included; empty when not found
    std::string path;      // full path of the file; empty when not found
};

}  // namespace brisel::debug
