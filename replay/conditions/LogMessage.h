#pragma once
// A logpoint's message: literal text and {expression} fields, each replaced
// by the expression's value at a moment as a watch shows it ({{ and }} are
// literal braces; a '{' without its '}', or with only blanks before it, is
// literal text). A name without a value reads NIL; a field whose
// evaluation faults shows the fault in angle brackets.

#include <string>
#include <string_view>
#include <vector>

#include "replay/conditions/Expression.h"

namespace orvreplay {

class LogMessage {
  public:
    static LogMessage parse(std::string_view text);

    bool valid() const { return problem.empty(); }
    // The first field that does not parse, and why, e.g. "Log message:
    // {A[}: an operand expected, found end of the field at column 3".
    const std::string& error() const { return problem; }
    bool readsValues() const;
    // The message with each field's value at the moment.
    std::string format(const MomentValues& values) const;

  private:
    struct Part {
        bool isField = false;
        std::string text;  // literal text, or the field as written
        Expression expression;
    };
    void addLiteral(std::string& literal);

    std::vector<Part> parts;
    std::string problem;
};

}  // namespace orvreplay
