/*
 * Splits a message text once into literal and field parts, so that formatting at a moment only
 * walks the list. Literal characters gather in one string, flushed as a part before each field and
 * at the end, which keeps the parts in text order. A field that does not parse still becomes a
 * part, and the first such error makes the message invalid.
 */
#include "replay/conditions/LogMessage.h"

#include <algorithm>

#include "common/TrimmedText.h"

namespace orvreplay {

namespace {

// The '}' that closes a field opened at `open`: the first one outside a
// quoted text of the field; npos when none does.
std::size_t fieldEnd(std::string_view text, std::size_t open) {
    // The quote character that opened the current quoted text, 0 outside one: {A = '}'} ends at
    // its second '}'.
    char quote = 0;
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '}') {
            return at;
        }
    }
    return std::string_view::npos;
}

}  // namespace

void LogMessage::addLiteral(std::string& literal) {
    if (literal.empty()) return;
    Part part;
    part.text = std::move(literal);
    parts.push_back(std::move(part));
    // A moved-from string has no certain content, and the caller goes on appending to this one.
    literal.clear();
}

LogMessage LogMessage::parse(std::string_view text) {
    LogMessage message;
    std::string literal;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool doubled = at + 1 < text.size() && text[at + 1] == c;
        // Tested before a field is looked for, so {{A}} gives the literal text {A}.
        if ((c == '{' || c == '}') && doubled) {
            literal += c;
            ++at;
            continue;
        }
        const std::size_t close = c == '{' ? fieldEnd(text, at) : std::string_view::npos;
        const auto field = close == std::string_view::npos
                               ? std::string_view()
                               : textutil::trimmed(text.substr(at + 1, close - at - 1));
        // Only the brace is added here; the text behind it is scanned as usual, so a later field
        // is still found.
        if (field.empty()) {
            literal += c;
            continue;
        }
        message.addLiteral(literal);
        Part part;
        part.isField = true;
        part.text = std::string(field);
        part.expression = Expression::parse(field, "field");
        if (!part.expression.valid() && message.problem.empty())
            message.problem = "Log message: {" + part.text + "}: " + part.expression.error();
        message.parts.push_back(std::move(part));
        // The loop's own step then passes the '}'.
        at = close;
    }
    message.addLiteral(literal);
    return message;
}

bool LogMessage::readsValues() const {
    return std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.isField; });
}

std::string LogMessage::format(const MomentValues& values) const {
    std::string out;
    for (const Part& part : parts) {
        if (!part.isField) {
            out += part.text;
            continue;
        }
        const Evaluation result = part.expression.evaluate(values, UnknownNames::ReadNil);
        out += result.ok() ? result.value.text : "<" + result.fault + ">";
    }
    return out;
}

}  // namespace orvreplay
