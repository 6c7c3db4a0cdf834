#include "dap/WrittenArray.h"

#include <cstdint>
#include <utility>

#include "dap/JSONOutput.h"

namespace vscode_debug {

namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

}  // namespace

void WrittenArray::add(const nlohmann::json& element) {
    if (pieces.empty() || pieces.back().size() >= kPieceBytes) {
        pieces.emplace_back();
        pieces.back().reserve(kPieceBytes + kPieceBytes / 8);
    }
    std::string& piece = pieces.back();
    const std::size_t before = piece.size();
    if (count > 0) piece.push_back(',');
    piece += JSONOutput::serialize(element);
    bytes += piece.size() - before;
    ++count;
}

nlohmann::json WrittenArray::finish() {
    std::vector<std::uint8_t> text;
    text.reserve(bytes + 2);
    text.push_back('[');
    for (std::string& piece : pieces) {
        text.insert(text.end(), piece.begin(), piece.end());
        std::string().swap(piece);  // given back at once
    }
    text.push_back(']');
    pieces.clear();
    bytes = 0;
    count = 0;
    return JSONOutput::writtenJson(std::move(text));
}

}  // namespace vscode_debug
