/*
 * Collects elements into byte pieces that, read one after another, form a single JSON array.
 */
#include "dap/WrittenArray.h"

#include <utility>

#include "dap/JSONOutput.h"

namespace vscode_debug {

namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

}  // namespace

void WrittenArray::add(const nlohmann::json& element) { addText(JSONOutput::serialize(element)); }

void WrittenArray::addText(std::string_view text) {
    // The size is tested before appending, so an element is never split across pieces.
    if (pieces.empty() || pieces.back().size() >= kPieceBytes) {
        pieces.emplace_back();
        // Room for the last element, whose text may pass the piece's end.
        pieces.back().reserve(kPieceBytes + kPieceBytes / 4);
        // The new piece is already counted: size 1 means the array's start, otherwise the
        // separating comma opens the piece.
        pieces.back().push_back(pieces.size() == 1 ? '[' : ',');
    } else {
        pieces.back().push_back(',');
    }
    pieces.back().insert(pieces.back().end(), text.begin(), text.end());
    ++count;
}

nlohmann::json WrittenArray::finish() {
    // With no elements added, this yields "[]".
    if (pieces.empty()) pieces.emplace_back(1, '[');
    pieces.back().push_back(']');
    nlohmann::json written = JSONOutput::writtenJson(std::move(pieces));
    pieces.clear();
    count = 0;
    return written;
}

}  // namespace vscode_debug
