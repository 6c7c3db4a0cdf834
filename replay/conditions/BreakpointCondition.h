#pragma once
// A breakpoint's condition: an expression (Expression.h), parsed once and
// evaluated at each moment its line ran, with the values of that moment. It
// holds when it gives .T.; a name without a value reads NIL. A fault while
// it is evaluated (an element past the end, an operator on the wrong kinds)
// means it does not hold there, and says why.

#include <string>
#include <string_view>

#include "replay/conditions/Expression.h"
#include "replay/conditions/HitCondition.h"

namespace orvreplay {

class BreakpointCondition {
  public:
    // A blank text is no condition: it always holds.
    static BreakpointCondition parse(std::string_view text);

    bool empty() const { return expression.empty() && problem.empty(); }
    bool valid() const { return problem.empty(); }
    // What is wrong and where, e.g. "Condition: ')' expected at column 7";
    // empty when the text parses.
    const std::string& error() const { return problem; }

    // Whether it holds at the moment; on a fault, false, with the fault's
    // message in *fault when given. An invalid condition never holds; no
    // condition always does.
    bool holds(const MomentValues& values, std::string* fault = nullptr) const;

  private:
    Expression expression;
    std::string problem;
};

}  // namespace orvreplay
