#pragma once
// replay/conditions/: the breakpoint language, a condition's parser and its
// evaluation at a moment, and hit conditions.
//
// A breakpoint's condition: one small expression language, parsed once and
// evaluated at each moment its line ran, with the values of that moment.
// Nothing else is ever evaluated.
//
//   condition := and { (.OR. | ||) and }
//   and       := not { (.AND. | &&) not }
//   not       := (.NOT. | !) not | '(' condition ')' | operand [ compare operand ]
//   compare   := = | == | != | <> | # | < | <= | > | >=
//   operand   := name | number | 'text' | "text" | .T. | .F. | NIL
//
// Names are those a watch takes (upper-cased, a leading "::" read as
// "SELF:"); keywords are read in any case. A bare operand holds when its
// value is .T.. Two numeric operands (number literals, or values of kind N)
// compare as numbers; anything else compares as case-sensitive text. NIL
// equals only NIL and a name without a value; != <> # are the negation of
// = ==; an ordering comparison with NIL on either side is false.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvreplay {

// A value as a watch shows it: its text and its kind letter. A name
// without a value shows "NIL" of kind 'U'.
struct WatchedValue {
    std::string text;
    char kind = 'U';
};

class BreakpointCondition {
  public:
    // A blank text is no condition: it always holds.
    static BreakpointCondition parse(std::string_view text);

    bool empty() const { return nodes.empty() && problem.empty(); }
    bool valid() const { return problem.empty(); }
    // What is wrong and where, e.g. "Condition: ')' expected at column 7";
    // empty when the text parses.
    const std::string& error() const { return problem; }
    // The distinct names the condition reads, as a watch names them.
    const std::vector<std::string>& names() const { return nameList; }
    // Whether it holds when names()[i] has values[i]. An invalid
    // condition never holds; no condition always does.
    bool holds(const std::vector<WatchedValue>& values) const;

  private:
    friend class ConditionParser;

    enum class Compare { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
    enum class OperandKind { Name, Number, Text, True, False, Nil };
    struct Operand {
        OperandKind kind = OperandKind::Nil;
        std::string text;      // a literal's text (a number as written)
        std::size_t name = 0;  // a name's index into names()
        double number = 0;
    };
    enum class NodeKind { Or, And, Not, Comparison, Bare };
    struct Node {
        NodeKind kind = NodeKind::Bare;
        std::vector<std::size_t> children;  // Or, And, Not: node indexes
        Compare compare = Compare::Equal;   // Comparison
        std::size_t left = 0;               // Comparison, Bare: operand indexes
        std::size_t right = 0;
    };

    bool evaluate(std::size_t node, const std::vector<WatchedValue>& values) const;

    std::vector<Node> nodes;  // the root is the last one
    std::vector<Operand> operands;
    std::vector<std::string> nameList;
    std::string problem;
};

// A hit condition: which of the moments where the condition holds, counted
// from 1 in timeline order, are hits. "N" or "==N" the N-th only; ">N",
// ">=N", "<N", "<=N"; "%N" every N-th. A blank text takes every one.
class HitCondition {
  public:
    static HitCondition parse(std::string_view text);

    bool empty() const { return op == Op::Any && problem.empty(); }
    bool valid() const { return problem.empty(); }
    // What is wrong and where, e.g. "Hit condition: a number expected at
    // column 3"; empty when the text parses.
    const std::string& error() const { return problem; }

    bool accepts(std::size_t count) const;
    // The smallest accepted count from `count` on (count >= 1); 0 when none.
    std::size_t firstFrom(std::size_t count) const;
    // The largest accepted count up to `count`; 0 when none.
    std::size_t lastUpTo(std::size_t count) const;

  private:
    enum class Op { Any, Equal, Greater, GreaterEqual, Less, LessEqual, Every };
    Op op = Op::Any;
    std::size_t n = 0;
    std::string problem;
};

}  // namespace orvreplay
