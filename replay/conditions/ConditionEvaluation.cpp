// Evaluating a parsed condition with the values of one moment.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "common/TrimmedText.h"
#include "replay/conditions/BreakpointCondition.h"

namespace orvreplay {

namespace {

// One side of a comparison, as the comparison rules see it.
struct Side {
    bool nil = false;
    // number means something only while this is set; otherwise the side is compared by its text.
    bool numeric = false;
    double number = 0;
    std::string_view text;
    bool isTrue = false;  // the logical value .T.
};

// A numeric value's text as a number; false when it is no plain number
// (nor "inf" or "nan", which the conversion would take).
bool readNumber(std::string_view text, double& out) {
    text = textutil::trimmed(text);
    // from_chars accepts no leading plus sign, so "+5" is read as "5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Index of the first character after a minus sign; a lone "-" then fails the size test.
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() <= digits) return false;
    if (!std::isdigit(static_cast<unsigned char>(text[digits])) && text[digits] != '.')
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up: "12abc" stops at the "a" and is no number.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool isTrueText(std::string_view text) {
    text = textutil::trimmed(text);
    return text.size() == 3 && text[0] == '.' && text[2] == '.' &&
           std::toupper(static_cast<unsigned char>(text[1])) == 'T';
}

int compareSides(const Side& a, const Side& b) {
    // Numeric order needs both sides numeric; otherwise the texts decide, byte by byte. As numbers
    // 10 is above 9, as texts "10" is below "9".
    if (a.numeric && b.numeric) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    const int order = a.text.compare(b.text);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool equalSides(const Side& a, const Side& b) {
    // NIL equals only NIL, so a quoted 'NIL' is not equal to it.
    if (a.nil || b.nil) return a.nil && b.nil;
    return compareSides(a, b) == 0;
}

}  // namespace

bool BreakpointCondition::holds(const std::vector<WatchedValue>& values) const {
    if (!valid()) return false;
    if (nodes.empty()) return true;
    // The parser adds a node after its children, which makes the last node the root.
    return evaluate(nodes.size() - 1, values);
}

bool BreakpointCondition::evaluate(std::size_t index,
                                   const std::vector<WatchedValue>& values) const {
    const Node& node = nodes[index];
    const auto sideOf = [&](std::size_t operandIndex) {
        const Operand& operand = operands[operandIndex];
        Side side;
        // A view into the operand, the value list or the static kNoValue, all of which outlive the
        // comparison.
        side.text = operand.text;
        switch (operand.kind) {
            case OperandKind::Name: {
                static const WatchedValue kNoValue{"NIL", 'U'};
                // operand.name is a position in the condition's name list, so values must come in
                // that order; a name past the end of a shorter list reads NIL.
                const WatchedValue& value =
                    operand.name < values.size() ? values[operand.name] : kNoValue;
                side.text = value.text;
                side.nil = value.kind == 'U' && value.text == "NIL";
                // If the text of a numeric value cannot be read, numeric stays false and the value
                // is compared as text.
                side.numeric = value.kind == 'N' && readNumber(value.text, side.number);
                side.isTrue = !side.nil && isTrueText(value.text);
                break;
            }
            case OperandKind::Number:
                side.numeric = true;
                side.number = operand.number;
                break;
            case OperandKind::True:
                side.isTrue = true;
                break;
            case OperandKind::Nil:
                side.nil = true;
                break;
            case OperandKind::Text:
            case OperandKind::False:
                break;
        }
        return side;
    };
    switch (node.kind) {
        case NodeKind::Or:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](std::size_t child) { return evaluate(child, values); });
        case NodeKind::And:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](std::size_t child) { return evaluate(child, values); });
        case NodeKind::Not:
            // Negates whatever came out false, so the negation of a bare name holding 5 is true.
            return !evaluate(node.children.front(), values);
        case NodeKind::Bare:
            // Only .T. counts here: a bare number such as 1 does not hold.
            return sideOf(node.left).isTrue;
        case NodeKind::Comparison:
            break;
    }
    const Side left = sideOf(node.left);
    const Side right = sideOf(node.right);
    if (node.compare == Compare::Equal) return equalSides(left, right);
    if (node.compare == Compare::NotEqual) return !equalSides(left, right);
    // NIL has no order, so even NIL <= NIL does not hold.
    if (left.nil || right.nil) return false;
    const int order = compareSides(left, right);
    switch (node.compare) {
        case Compare::Less:
            return order < 0;
        case Compare::LessEqual:
            return order <= 0;
        case Compare::Greater:
            return order > 0;
        // Equal and NotEqual have returned above, which leaves GreaterEqual.
        default:
            return order >= 0;
    }
}

}  // namespace orvreplay
