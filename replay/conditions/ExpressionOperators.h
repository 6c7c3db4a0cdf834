#pragma once
// The operators of the expression language on evaluated operands: what
// they give, and the fault that names the operand of the wrong kind.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "replay/conditions/ExpressionValue.h"

namespace orvreplay {

// Raised while an expression is evaluated; Expression::evaluate turns it
// into the evaluation's fault.
class EvaluationFault : public std::runtime_error {
  public:
    explicit EvaluationFault(const std::string& what) : std::runtime_error(what) {}
};

// An evaluated operand and how a fault names it.
struct Operand {
    ExpressionValue value;
    std::string shown;
};

enum class Comparison { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// "1 element", "3 elements".
std::string countText(std::size_t count, const std::string& noun);
// The whole number an index gives.
long long wholeIndex(const Operand& index);
ExpressionValue lengthOf(const Operand& operand);
ExpressionValue negate(const Operand& operand);
// Numbers add, texts join.
ExpressionValue add(const Operand& left, const Operand& right);
// '-', '*' or '/' of two numbers.
ExpressionValue arithmetic(char op, const Operand& left, const Operand& right);
bool compare(Comparison comparison, const ExpressionValue& left, const ExpressionValue& right);

}  // namespace orvreplay
