#pragma once
// One small recording and the expressions every test of the expression
// language evaluates over it: as watches and in the console, as breakpoint
// conditions and as logpoint fields. SHOP.QX, function MAIN: line 10 sets
// every variable, line 11 reads them (the moment the cases are evaluated
// at), line 12 ends.
//
//   NTOTAL 12.50   NCOUNT 3   I 2   NBIG 123456789012345678   NRATE 0.1
//   CNAME "Maria"  LPAID .T.  DSHIP 2024-03-01  NNIL (recorded NIL)
//   AITEMS { 10, "pen", object(NAME "ink", QTY 2) }   AEMPTY {}
//   M { {1, 2}, {3, 4} }
//   OCUSTOMER object(NAME "Ana", OADDRESS object(CCITY "Porto"))
//   SELF object(QTY 5)

#include <string>
#include <vector>

namespace testsupport {

// The recording's SQL text (RecordingBuilder), schema included.
std::string expressionRecordingSql();
constexpr const char* kExpressionSource = "SHOP.QX";
constexpr const char* kExpressionWorkspaceFile = "shop.qx";
constexpr int kExpressionLine = 11;
// The 0-based moment of line 11.
constexpr int kExpressionMoment = 1;

struct ExpressionCase {
    std::string expression;
    // What evaluate answers: a value's text and kind letter, or, with an
    // empty kind, the fault's message.
    std::string answer;
    std::string kind;
    // Where an unknown name reads NIL (conditions, logpoint fields): the
    // answer then, when it differs (same conventions).
    std::string nilAnswer = "";
    std::string nilKind = "";
    bool fails() const { return kind.empty(); }
};

const std::vector<ExpressionCase>& expressionCases();

}  // namespace testsupport
