// Evaluating a parsed expression with the values of one moment: names,
// members and elements through MomentValues and the recorded entries'
// children, then the operators. A fault stops the evaluation with a message
// that names the operand at fault as the expression reaches it.

#include <stdexcept>

#include "replay/conditions/Expression.h"
#include "replay/conditions/ExpressionOperators.h"
#include "symbols/BaseScope.h"

namespace orvreplay {

// Walks the node tree of a parsed expression from the top down, each operator asking value() for
// its operands by their index. It holds only two references and a setting, so it must not outlive
// the expression or the moment's values. A fault travels as an EvaluationFault exception straight
// up to Expression::evaluate, which is why no method here checks an operand for failure.
class ExpressionEvaluator {
  public:
    using Op = Expression::Op;
    using Node = Expression::Node;

    ExpressionEvaluator(const Expression& expression, const MomentValues& values,
                        UnknownNames unknown)
        : expression(expression), values(values), unknown(unknown) {}

    // Leaves are answered in place, and the default branch hands arithmetic, comparisons and LEN
    // to operation(). The recursion goes as deep as the tree.
    ExpressionValue value(std::uint32_t index) const {
        const Node& node = expression.nodes[index];
        switch (node.op) {
            case Op::Name:
                return name(node);
            case Op::Number:
                // Dereferenced unchecked: a Number node must carry its number.
                return ExpressionValue::ofNumber(*node.number);
            case Op::Text:
                return ExpressionValue::ofText(node.text);
            case Op::True:
                return ExpressionValue::ofLogical(true);
            case Op::False:
                return ExpressionValue::ofLogical(false);
            case Op::Nil:
                return ExpressionValue::nil();
            case Op::Member:
                return member(node);
            case Op::Element:
                return element(node);
            case Op::Not:
                // Anything but .T. counts as false, so .NOT. 5 gives .T.
                return ExpressionValue::ofLogical(!value(node.left).isTrue());
            case Op::And:
            case Op::Or:
                return logic(node);
            default:
                return operation(node);
        }
    }

  private:
    // How a fault names an operand: the path that reached it, else its text.
    Operand operand(std::uint32_t index) const {
        // The value comes first because its path, when there is one, makes the better name: A[1+1]
        // is shown as A[2], while a sum has no path and is shown as written.
        Operand result{value(index), {}};
        result.shown = result.value.path.empty() ? spelling(index) : result.value.path;
        return result;
    }

    std::string spelling(std::uint32_t index) const {
        const Node& node = expression.nodes[index];
        // Offset and length are bytes into the source kept by the expression, not into the
        // upper-cased names of the nodes.
        return expression.source.substr(node.offset, node.length);
    }

    ExpressionValue name(const Node& node) const {
        if (auto symbol = values.variable(node.text))
            return ExpressionValue::ofEntry(std::move(symbol), node.text);
        // Only names are subject to this setting; a missing member or element is a fault under
        // either one.
        if (unknown == UnknownNames::Refuse)
            throw EvaluationFault(node.text + " is not visible here");
        return ExpressionValue::nil(node.text);
    }

    ExpressionValue member(const Node& node) const {
        const Operand base = operand(node.left);
        // The kind alone is not enough, since the members are read from the recorded entry.
        if (base.value.kind != 'O' || !base.value.entry)
            throw EvaluationFault(base.shown + " is " + base.value.kindWords() + ", not an object");
        auto child = base.value.entry->childScope().getSymbol(node.text);
        if (!child) throw EvaluationFault(base.shown + " has no member " + node.text);
        // The path grows with each step, so O:B[2]:C is named in full by a fault further along the
        // chain.
        return ExpressionValue::ofEntry(std::move(child), base.shown + ":" + node.text);
    }

    // The base is evaluated and checked before the index, so when both are at fault the message is
    // about the base. The path carries the computed index, not its spelling.
    ExpressionValue element(const Node& node) const {
        const Operand base = operand(node.left);
        if (base.value.kind != 'A' || !base.value.entry)
            throw EvaluationFault(base.shown + " is " + base.value.kindWords() + ", not an array");
        const long long index = wholeIndex(operand(node.right));
        const std::string path = base.shown + "[" + std::to_string(index) + "]";
        // Rejecting zero and negatives here also keeps the cast to unsigned below from turning
        // them into huge numbers.
        if (index < 1)
            throw EvaluationFault(path + " is before the first element (elements count from 1)");
        const tableSymbol::BaseScope& children = base.value.entry->childScope();
        // Recordings name an element "[i]"; some name it by its number alone.
        auto child = children.getSymbol("[" + std::to_string(index) + "]");
        if (!child) child = children.getSymbol(std::to_string(index));
        if (child) return ExpressionValue::ofEntry(std::move(child), path);
        // Reached only when neither spelling of the index was found. With 3 children, index 5 is
        // past the end, while a missing index 2 is reported as an element the array does not have.
        const std::size_t count = children.numberOfSymbols();
        if (static_cast<unsigned long long>(index) > count)
            throw EvaluationFault(path + " is past the end: " + base.shown + " has " +
                                  countText(count, "element"));
        throw EvaluationFault(base.shown + " has no element [" + std::to_string(index) + "]");
    }

    // One loop serves both operators: Or stops at the first true operand, And at the first one
    // that is not. Later operands are then never evaluated, so .F. .AND. A[99] gives .F. without a
    // fault even if A has 3 elements.
    ExpressionValue logic(const Node& node) const {
        const bool any = node.op == Op::Or;
        for (const std::uint32_t index : node.operands) {
            if (value(index).isTrue() == any) return ExpressionValue::ofLogical(any);
        }
        // No operand decided the answer: all were true for And, or none was for Or.
        return ExpressionValue::ofLogical(!any);
    }

    ExpressionValue operation(const Node& node) const {
        switch (node.op) {
            case Op::Len:
                return lengthOf(operand(node.left));
            case Op::Negate:
                return negate(operand(node.left));
            case Op::Add:
                return add(operand(node.left), operand(node.right));
            case Op::Subtract:
                return arithmetic('-', operand(node.left), operand(node.right));
            case Op::Multiply:
                return arithmetic('*', operand(node.left), operand(node.right));
            case Op::Divide:
                return arithmetic('/', operand(node.left), operand(node.right));
            default:
                // Comparisons take bare values, as they need no operand names. An Op without a
                // case in value() or above ends up here too, and comparisonOf would treat it as
                // >=, so a new operator needs its own case.
                return ExpressionValue::ofLogical(
                    compare(comparisonOf(node.op), value(node.left), value(node.right)));
        }
    }

    static Comparison comparisonOf(Op op) {
        switch (op) {
            case Op::Equal:
                return Comparison::Equal;
            case Op::NotEqual:
                return Comparison::NotEqual;
            case Op::Less:
                return Comparison::Less;
            case Op::LessEqual:
                return Comparison::LessEqual;
            case Op::Greater:
                return Comparison::Greater;
            default:
                return Comparison::GreaterEqual;
        }
    }

    const Expression& expression;
    const MomentValues& values;
    UnknownNames unknown;
};

// Turns every EvaluationFault or standard exception into a fault text. A parse problem is reported
// ahead of the empty check, so its message is not lost when no nodes were made.
Evaluation Expression::evaluate(const MomentValues& values, UnknownNames unknown) const {
    Evaluation result;
    if (!valid()) {
        result.fault = problem;
        return result;
    }
    if (nodes.empty()) {
        result.fault = "nothing to evaluate";
        return result;
    }
    try {
        // The root is the last node; the empty check above keeps this subtraction from wrapping
        // around.
        result.value = ExpressionEvaluator(*this, values, unknown)
                           .value(static_cast<std::uint32_t>(nodes.size() - 1));
        // Inside the try, so an exception from settling becomes a fault as well. The value is
        // already assigned by then, so callers must go by ok().
        result.value.settle();
    } catch (const EvaluationFault& fault) {
        // These messages are already worded for the user and go out as they are; other exceptions
        // get a prefix below.
        result.fault = fault.what();
    } catch (const std::exception& error) {
        result.fault = std::string("the expression could not be evaluated: ") + error.what();
    }
    return result;
}

}  // namespace orvreplay
