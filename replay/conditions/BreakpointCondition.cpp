/*
 * Turns a parsed expression into a yes-or-no test for one moment, in which a text that does not
 * parse or an evaluation that faults counts as not holding.
 */
#include "replay/conditions/BreakpointCondition.h"

namespace orvreplay {

BreakpointCondition BreakpointCondition::parse(std::string_view text) {
    BreakpointCondition condition;
    condition.expression = Expression::parse(text, "condition");
    if (!condition.expression.valid())
        condition.problem = "Condition: " + condition.expression.error();
    return condition;
}

bool BreakpointCondition::holds(const MomentValues& values, std::string* fault) const {
    if (!valid()) return false;
    if (expression.empty()) return true;
    Evaluation result = expression.evaluate(values, UnknownNames::ReadNil);
    if (!result.ok()) {
        // Written only on a fault; after a success the caller's string keeps what it held.
        if (fault != nullptr) *fault = std::move(result.fault);
        return false;
    }
    return result.value.isTrue();
}

}  // namespace orvreplay
