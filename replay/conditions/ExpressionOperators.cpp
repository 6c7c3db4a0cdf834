/*
 * Carries out arithmetic, joining, length, index and comparison on evaluated values. Arithmetic
 * reads its operands as Decimal through numberOf and passes the Decimal result to resultOf, which
 * turns a failed computation into an EvaluationFault. Comparison raises no fault for mixed kinds:
 * it compares as numbers when both sides have one and as shown text otherwise, with NIL handled
 * before either. The functions keep no state between calls apart from constant message texts.
 */
#include "replay/conditions/ExpressionOperators.h"

#include <algorithm>

#include "symbols/BaseScope.h"

namespace orvreplay {

namespace {

std::string quoted(char op) { return std::string("'") + op + "'"; }

[[noreturn]] void wrongKind(const std::string& needs, const Operand& operand) {
    throw EvaluationFault(needs + "; " + operand.shown + " is " + operand.value.kindWords());
}

Decimal numberOf(const std::string& needs, const Operand& operand) {
    const auto number = operand.value.numeric();
    if (!number) wrongKind(needs, operand);
    return *number;
}

// Division by zero has its own message, so it is picked out before the general check, which words
// what other faults remain as out of range.
ExpressionValue resultOf(char op, const Decimal::Result& result) {
    if (result.fault == Decimal::Fault::DivisionByZero) throw EvaluationFault("division by zero");
    if (!result.ok()) throw EvaluationFault("the result of " + quoted(op) + " is out of range");
    return ExpressionValue::ofNumber(result.value);
}

bool isText(const ExpressionValue& value) { return value.kind == 'C'; }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, and only C3
// counts, so its length is 1.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Compares bytes, not a locale's order: "10" comes before "9", and upper-case ASCII before
// lower-case.
int textOrder(const ExpressionValue& a, const ExpressionValue& b) {
    const int order = a.shownText().compare(b.shownText());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// -1, 0 or 1: as numbers when both are, else as text.
int orderOf(const ExpressionValue& a, const ExpressionValue& b) {
    const auto left = a.numeric();
    if (left) {
        // A number against a value without one falls through to text order, so the number 5 equals
        // the text "5".
        const auto right = b.numeric();
        if (right) return left->compare(*right);
    }
    return textOrder(a, b);
}

bool equal(const ExpressionValue& a, const ExpressionValue& b) {
    // NIL equals only NIL. Without this test the text "NIL" would equal it, since both show the
    // same text.
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    return orderOf(a, b) == 0;
}

}  // namespace

std::string countText(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

long long wholeIndex(const Operand& index) {
    static const std::string needs = "an index must be a whole number";
    const Decimal number = numberOf(needs, index);
    const auto whole = number.wholeValue();
    if (whole) return *whole;
    const std::string shown = number.text();
    // Avoids saying a value twice: a literal 2.5 gives "2.5 is not one", while a variable N
    // holding 2.5 gives "N is 2.5".
    throw EvaluationFault(needs + "; " + index.shown + " is " +
                          (shown == index.shown ? "not one" : shown));
}

ExpressionValue lengthOf(const Operand& operand) {
    const ExpressionValue& value = operand.value;
    // An array or object without an entry has nothing to count and ends in the fault below.
    if ((value.kind == 'A' || value.kind == 'O') && value.entry)
        return ExpressionValue::ofNumber(
            Decimal::whole(static_cast<long long>(value.entry->childScope().numberOfSymbols())));
    if (isText(value))
        return ExpressionValue::ofNumber(
            Decimal::whole(static_cast<long long>(characterCount(value.text))));
    wrongKind("LEN needs an array, an object or a text", operand);
}

ExpressionValue negate(const Operand& operand) {
    return ExpressionValue::ofNumber(numberOf("'-' needs a number", operand).negated());
}

ExpressionValue add(const Operand& left, const Operand& right) {
    static const std::string needs = "'+' needs two numbers or two texts";
    // Kind decides, not content: the texts "1" and "2" give "12", and the text "1" plus the number
    // 2 is a fault naming both kinds.
    if (isText(left.value) && isText(right.value))
        return ExpressionValue::ofText(left.value.text + right.value.text);
    const auto a = left.value.numeric();
    const auto b = right.value.numeric();
    if (a && b) return resultOf('+', Decimal::add(*a, *b));
    // Name the side that is neither, else the two kinds that differ.
    if (!a && !isText(left.value)) wrongKind(needs, left);
    if (!b && !isText(right.value)) wrongKind(needs, right);
    throw EvaluationFault(needs + "; " + left.shown + " is " + left.value.kindWords() + " and " +
                          right.shown + " is " + right.value.kindWords());
}

ExpressionValue arithmetic(char op, const Operand& left, const Operand& right) {
    const std::string needs = quoted(op) + " needs numbers";
    // The left operand is read first, so it is the one named when both are wrong.
    const Decimal a = numberOf(needs, left);
    const Decimal b = numberOf(needs, right);
    switch (op) {
        case '-':
            return resultOf(op, Decimal::subtract(a, b));
        case '*':
            return resultOf(op, Decimal::multiply(a, b));
        // Divides for whatever is not '-' or '*', so callers must pass only the three operators.
        default:
            return resultOf(op, Decimal::divide(a, b));
    }
}

bool compare(Comparison comparison, const ExpressionValue& left, const ExpressionValue& right) {
    if (comparison == Comparison::Equal) return equal(left, right);
    if (comparison == Comparison::NotEqual) return !equal(left, right);
    // With NIL on either side each ordering is false, so "a < b" being false does not imply "a >=
    // b".
    if (left.isNil() || right.isNil()) return false;
    const int order = orderOf(left, right);
    switch (comparison) {
        case Comparison::Less:
            return order < 0;
        case Comparison::LessEqual:
            return order <= 0;
        case Comparison::Greater:
            return order > 0;
        default:
            return order >= 0;
    }
}

}  // namespace orvreplay
