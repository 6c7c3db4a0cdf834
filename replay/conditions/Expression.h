#pragma once
// replay/conditions/: the expression language: expressions and their
// evaluation at a moment, breakpoint conditions, logpoint messages and hit
// conditions, over the values a moment supplies (MomentValues.h).
//
// The expression language of the time-travel mode, parsed once and then
// evaluated with the values of one moment in one frame (MomentValues.h).
// Watches, hovers and the console evaluate it; breakpoint conditions, the
// {...} fields of logpoints, value histories and data breakpoints are built
// on it. Nothing else is ever evaluated, and evaluating changes nothing.
//
//   or       := and { (.OR. | ||) and }
//   and      := not { (.AND. | &&) not }
//   not      := (.NOT. | !) not | compare
//   compare  := sum [ (= | == | != | <> | # | < | <= | > | >=) sum ]
//   sum      := product { (+ | -) product }
//   product  := unary { (* | /) unary }
//   unary    := - unary | access
//   access   := primary { ':' NAME | '[' or { ',' or } ']' }
//   primary  := NAME | '::' NAME | number | 'text' | "text" | .T. | .F. | NIL
//             | LEN '(' or ')' | '(' or ')'
//
// Names are upper-cased as a watch takes them, and `::B` is member B of
// SELF; keywords are read in any case. `A:B` is member B of object A,
// `A[i]` the element the recording names "[i]" (or "i") of array A (i any
// whole number), `A[i, j]` is `A[i][j]`. Arithmetic is on numbers only, in
// decimal (Decimal.h); `+` also joins two texts. LEN counts the elements of
// an array, the members of an object or the characters of a text.
// Comparisons: two numbers compare as numbers, anything else as
// case-sensitive text; NIL equals only NIL; != <> # are the negation of
// = ==; an ordering with NIL on either side is false. Logic takes .T. as
// true and anything else as false, and stops as soon as the answer is known.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/conditions/Decimal.h"
#include "replay/conditions/ExpressionValue.h"
#include "replay/conditions/MomentValues.h"

namespace orvreplay {

// What a name that no variable of the frame has reads as.
enum class UnknownNames {
    ReadNil,  // NIL, as conditions, logpoints and histories take it
    Refuse,   // a fault: "NNOSUCH is not visible here"
};

struct Evaluation {
    ExpressionValue value;
    std::string fault;  // what went wrong and where; empty when value holds the result
    bool ok() const { return fault.empty(); }
};

class Expression {
  public:
    // `noun` names the text in messages: "end of the <noun>".
    static Expression parse(std::string_view text, std::string_view noun = "expression");

    bool empty() const { return nodes.empty() && problem.empty(); }
    bool valid() const { return problem.empty(); }
    // What is wrong and where, e.g. "')' expected at column 7"; empty when
    // the text parses.
    const std::string& error() const { return problem; }
    // Whether it names a variable, a member or an element: a name followed
    // by any chain of ':' NAME and '[' index ']'.
    bool isAccessPath() const;

    // An empty or invalid expression evaluates to a fault.
    Evaluation evaluate(const MomentValues& values, UnknownNames unknown) const;

  private:
    friend class ExpressionParser;
    friend class ExpressionEvaluator;

    enum class Op : std::uint8_t {
        Name,
        Number,
        Text,
        True,
        False,
        Nil,
        Member,
        Element,
        Len,
        Negate,
        Add,
        Subtract,
        Multiply,
        Divide,
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Not,
        And,
        Or,
    };
    struct Node {
        Op op = Op::Nil;
        std::uint32_t left = 0;   // the operand, or the left one; Member, Element: the base
        std::uint32_t right = 0;  // the right operand; Element: the index
        std::vector<std::uint32_t> operands;  // And, Or
        std::string text;  // Name: the upper-cased name; Member: the member's; Text: the contents
        std::optional<Decimal> number;  // Number
        std::uint32_t offset = 0;       // where it is written (bytes into the source)
        std::uint32_t length = 0;
        int depth = 1;  // of the tree below it, itself included
    };

    std::vector<Node> nodes;  // the root is the last one
    std::string source;
    std::string problem;
};

}  // namespace orvreplay
