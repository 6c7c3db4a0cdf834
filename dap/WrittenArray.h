#pragma once
// A JSON array written one element at a time, for a member of a response's
// body that may hold a million elements (JSONOutput::writtenJson): each
// element's tree lives only while it is written, and the text grows in
// pieces, copied once into a buffer of its exact size at the end, so that
// its peak is about its length, not the twice or thrice of a growing buffer.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vscode_debug {

class WrittenArray {
  public:
    void add(const nlohmann::json& element);
    std::size_t size() const { return count; }
    // The array, as JSONOutput::writtenJson; the writer is empty after.
    nlohmann::json finish();

  private:
    std::vector<std::string> pieces;  // each about a megabyte
    std::size_t bytes = 0;
    std::size_t count = 0;
};

}  // namespace vscode_debug
