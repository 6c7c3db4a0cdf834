#pragma once
// A JSON array written one element at a time, for a member of a response's
// body that may hold a million elements (JSONOutput::writtenJson): each
// element's tree lives only while it is written, and the text grows in
// pieces of about a megabyte that go out as they are, so that it takes
// about its length, never the twice or thrice of a growing buffer.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vscode_debug {

class WrittenArray {
  public:
    void add(const nlohmann::json& element);
    // An element given as its JSON text, which must be well-formed.
    void addText(std::string_view elementText);
    std::size_t size() const { return count; }
    // The array, as JSONOutput::writtenJson; the writer is empty after.
    nlohmann::json finish();

  private:
    std::vector<std::vector<std::uint8_t>> pieces;  // the last one still growing
    std::size_t count = 0;
};

}  // namespace vscode_debug
