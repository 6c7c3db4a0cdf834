/*
 * Finds the word a console cursor is completing and lists what may replace it. completionSpotOf
 * turns the client's line and column into a byte offset, then reads backwards from it for the word
 * and for an access path before a ':'. completionsAt takes that spot with a frame: given an owner
 * it evaluates the path and offers the object's members, otherwise it offers the frame's variables
 * and the history function. Text is walked as UTF-8 bytes, while positions exchanged with the
 * client count UTF-16 code units.
 */
#include "session/inspect/Completions.h"

#include <cctype>
#include <optional>
#include <set>
#include <stdexcept>

#include "common/TextCase.h"
#include "replay/conditions/Expression.h"
#include "replay/engine/FrameValues.h"
#include "symbols/Type.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

const char* const kHistoryFunction = "history(";

// The cast matters: isalnum is undefined for a negative char, which a byte of a multi-byte
// character can be.
bool isNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// UTF-16 code units of the character a byte starts: none for a
// continuation byte, two for a character beyond the basic plane.
int utf16Units(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes have the form 10xxxxxx. So the bytes C3 A9 count 1 + 0 units, and F0 9F
    // 98 80 count 2 + 0 + 0 + 0.
    if ((byte & 0xC0) == 0x80) return 0;
    return byte >= 0xF0 ? 2 : 1;
}

int utf16Length(const std::string& text, std::size_t from, std::size_t to) {
    int units = 0;
    for (std::size_t at = from; at < to; ++at) units += utf16Units(text[at]);
    return units;
}

// Where the line of that index starts and ends in the text.
std::pair<std::size_t, std::size_t> lineBounds(const std::string& text, int index) {
    std::size_t start = 0;
    for (int skipped = 0; skipped < index; ++skipped) {
        start = text.find('\n', start);
        if (start == std::string::npos)
            throw std::invalid_argument("arguments.line is past the end of the text");
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    return {start, end == std::string::npos ? text.size() : end};
}

// The byte where the cursor stands: units UTF-16 code units into the line.
std::size_t cursorByte(const std::string& text, std::size_t lineStart, std::size_t lineEnd,
                       int units) {
    std::size_t at = lineStart;
    for (int counted = 0; counted < units;) {
        // Tested only while units remain to be counted, so a cursor exactly at the end of the line
        // is accepted and one unit further throws.
        if (at == lineEnd)
            throw std::invalid_argument("arguments.column is past the end of its line");
        // Steps over a whole character, continuation bytes included, so the offset never lands
        // inside one. A column between the two units of a surrogate pair ends up after the
        // character.
        counted += utf16Units(text[at++]);
        while (at < lineEnd && utf16Units(text[at]) == 0) ++at;
    }
    return at;
}

// Where the access path that ends at `end` starts: names, ':' and whole
// bracketed indexes, read backwards ("AITEMS[I + 1]:OADDR"); empty when a
// bracket there is left open.
std::optional<std::size_t> accessPathStart(const std::string& text, std::size_t lineStart,
                                           std::size_t end) {
    std::size_t at = end;
    int brackets = 0;  // ']' read backwards without their '['
    while (at > lineStart) {
        const char c = text[at - 1];
        if (c == ']') {
            ++brackets;
        } else if (brackets > 0 && c == '[') {
            --brackets;
        } else if (brackets == 0 && !isNameByte(c) && c != ':') {
            // Inside brackets any character is passed over, so the spaces and '+' of "[I + 1]" do
            // not end the path. Outside them a '[' does end it: in "X[A:B" the path before the ':'
            // is just "A".
            break;
        }
        --at;
    }
    if (brackets != 0) return std::nullopt;
    return at;
}

}  // namespace

CompletionSpot completionSpotOf(const std::string& text, int line, int column, bool linesFrom1,
                                bool columnsFrom1) {
    const int lineIndex = line == 0 ? 0 : line - (linesFrom1 ? 1 : 0);
    if (lineIndex < 0) throw std::invalid_argument("arguments.line is before the first line");
    const int units = column - (columnsFrom1 ? 1 : 0);
    if (units < 0) throw std::invalid_argument("arguments.column is before the start of its line");
    const auto [lineStart, lineEnd] = lineBounds(text, lineIndex);
    const std::size_t cursor = cursorByte(text, lineStart, lineEnd, units);
    std::size_t wordStart = cursor;
    while (wordStart > lineStart && isNameByte(text[wordStart - 1])) --wordStart;
    CompletionSpot spot;
    spot.word = text.substr(wordStart, cursor - wordStart);
    // Converted back to the client's own counting. For "foo:ba" with column 7 counted from 1, the
    // cursor is byte 6, the word "ba" starts at byte 4, start is 5, length 2 and owner "foo".
    spot.start = utf16Length(text, lineStart, wordStart) + (columnsFrom1 ? 1 : 0);
    spot.length = static_cast<int>(spot.word.size());
    if (wordStart > lineStart && text[wordStart - 1] == ':') {
        const std::size_t colon = wordStart - 1;
        if (const auto ownerStart = accessPathStart(text, lineStart, colon))
            spot.owner = text.substr(*ownerStart, colon - *ownerStart);
    }
    return spot;
}

std::vector<dap::CompletionItem> completionsAt(orvreplay::ReplayStackFrame& frame,
                                               const CompletionSpot& spot) {
    std::vector<dap::CompletionItem> items;
    const std::string prefix = textutil::upperCopy(spot.word);
    const auto offer = [&](const std::string& label, const char* type) {
        // Both sides are upper-cased, so case does not matter. An empty prefix matches every
        // label, and a label shorter than the prefix never matches.
        if (textutil::upperCopy(label).compare(0, prefix.size(), prefix) != 0) return;
        dap::CompletionItem item;
        item.label = label;
        item.type = type;
        item.start = spot.start;
        item.length = spot.length;
        items.push_back(std::move(item));
    };
    if (!spot.owner.empty()) {
        // The owner is an expression; each member offered completes one.
        const auto owner =
            orvreplay::Expression::parse(spot.owner)
                .evaluate(orvreplay::FrameValues(frame), orvreplay::UnknownNames::Refuse);
        // Members exist only for a recorded object. A path that fails to evaluate, or yields
        // another kind of value, gives an empty list, not the frame's variables.
        if (!owner.ok() || owner.value.kind != 'O' || !owner.value.entry) return items;
        for (const auto& member : owner.value.entry->getChildrens())
            offer(member->getName(), "property");
        return items;
    }
    std::set<std::string> offered;
    for (const tableSymbol::Type type :
         {tableSymbol::Local, tableSymbol::Static, tableSymbol::Private, tableSymbol::Public}) {
        for (const auto& value : frame.getVariables(type)) {
            // The name is noted whether or not it matches the prefix, so a name in several scopes
            // is tested and offered once, for the first scope in the order above.
            if (offered.insert(value->getName()).second) offer(value->getName(), "variable");
        }
    }
    offer(kHistoryFunction, "function");
    return items;
}

}  // namespace brisel::debug
