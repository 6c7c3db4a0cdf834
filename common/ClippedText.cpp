#include "common/ClippedText.h"

namespace textutil {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a cut at or before `limit` ends a whole sequence: a cut that would
// leave a lead byte without its continuation bytes moves back to that lead.
std::size_t cutPoint(std::string_view text, std::size_t limit) {
    std::size_t cut = limit;
    // A UTF-8 sequence has at most three continuation bytes.
    for (int back = 0; back < 3 && cut > 0 && isContinuationByte(text[cut]); ++back) --cut;
    return cut;
}

std::string marker(std::size_t length) {
    return " \u2026 [" + std::to_string(length) + " bytes in all]";
}

}  // namespace

std::string clippedText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    return std::string(text.substr(0, cutPoint(text, limit))) + marker(text.size());
}

bool clipInPlace(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return false;
    const std::size_t length = text.size();
    text.resize(cutPoint(text, limit));
    text += marker(length);
    text.shrink_to_fit();
    return true;
}

}  // namespace textutil
