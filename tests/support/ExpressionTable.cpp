/*
 * Supplies a small recording as SQL text and a table of expressions with the answers expected over
 * it. The two halves depend on each other: names, element counts and numbers in the table follow
 * from the rows of the recording, so a changed variable means checking each case that reads it.
 * The first moment records all the values, and the later ones only move the line, which lets the
 * cases be evaluated after everything is set. The SQL is built anew on each call, while the table
 * is built once and shared.
 */
#include "tests/support/ExpressionTable.h"

#include "tests/support/RecordingBuilder.h"

namespace testsupport {

namespace {

// Variable ids of the containers, for their members' parent ids.
enum : int {
    kItems = 10,
    // The third element needs a name because NAME and QTY refer to it as their parent; elements 1
    // and 2 have no members, so plain ids do. An id must not be used twice in the recording.
    kItemThree = 13,
    kEmpty = 20,
    kMatrix = 30,
    kRowOne = 31,
    kRowTwo = 32,
    kCustomer = 40,
    kAddress = 42,
    kSelf = 50,
};

}  // namespace

// For a member, the last two arguments are the parent's id and a number that grows by one with
// each level: M has neither, its row [2] has kMatrix and 1, and the 3 inside that row has kRowTwo
// and 2. Array elements are named by their position in brackets, counted from 1, and object
// members by name. Containers are recorded with an empty text, so the answer "[3]" for AITEMS
// comes from its three elements and not from a stored value.
std::string expressionRecordingSql() {
    RecordingBuilder r;
    r.moment(1, kExpressionSource, "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "NTOTAL", "Numeric", "12.50")
        .change(1, 2, "LOCAL", "NCOUNT", "Numeric", "3")
        .change(1, 3, "LOCAL", "I", "Numeric", "2")
        .change(1, 4, "LOCAL", "NBIG", "Numeric", "123456789012345678")
        .change(1, 5, "STATIC", "NRATE", "Numeric", "0.1")
        .change(1, 6, "LOCAL", "CNAME", "Character", "Maria")
        .change(1, 7, "LOCAL", "LPAID", "Boolean", ".T.")
        .change(1, 8, "LOCAL", "DSHIP", "Date", "2024-03-01")
        .change(1, 9, "LOCAL", "NNIL", "Undefined", "NIL")
        .change(1, kItems, "LOCAL", "AITEMS", "Array", "")
        .change(1, 11, "LOCAL", "[1]", "Numeric", "10", kItems, 1)
        .change(1, 12, "LOCAL", "[2]", "Character", "pen", kItems, 1)
        .change(1, kItemThree, "LOCAL", "[3]", "Object", "", kItems, 1)
        .change(1, 14, "LOCAL", "NAME", "Character", "ink", kItemThree, 2)
        .change(1, 15, "LOCAL", "QTY", "Numeric", "2", kItemThree, 2)
        .change(1, kEmpty, "LOCAL", "AEMPTY", "Array", "")
        .change(1, kMatrix, "LOCAL", "M", "Array", "")
        .change(1, kRowOne, "LOCAL", "[1]", "Array", "", kMatrix, 1)
        .change(1, kRowTwo, "LOCAL", "[2]", "Array", "", kMatrix, 1)
        .change(1, 33, "LOCAL", "[1]", "Numeric", "1", kRowOne, 2)
        .change(1, 34, "LOCAL", "[2]", "Numeric", "2", kRowOne, 2)
        .change(1, 35, "LOCAL", "[1]", "Numeric", "3", kRowTwo, 2)
        .change(1, 36, "LOCAL", "[2]", "Numeric", "4", kRowTwo, 2)
        .change(1, kCustomer, "LOCAL", "OCUSTOMER", "Object", "")
        .change(1, 41, "LOCAL", "NAME", "Character", "Ana", kCustomer, 1)
        .change(1, kAddress, "LOCAL", "OADDRESS", "Object", "", kCustomer, 1)
        .change(1, 43, "LOCAL", "CCITY", "Character", "Porto", kAddress, 2)
        .change(1, kSelf, "LOCAL", "SELF", "Object", "")
        .change(1, 51, "LOCAL", "QTY", "Numeric", "5", kSelf, 1);
    r.moment(2, kExpressionSource, "MAIN", kExpressionLine, 1);
    r.moment(3, kExpressionSource, "MAIN", 12, 1);
    return r.sqlText();
}

// Rows come in three shapes. Three fields with a kind give a value, and three with an empty kind
// give a fault message; both hold wherever the expression is read. Longer rows add the answer for
// places where an unknown name reads NIL: "nNoSuch = NIL" is a fault for evaluate but .T. in a
// condition, and "nNoSuch * 2" fails in both, with different messages.
const std::vector<ExpressionCase>& expressionCases() {
    // This is 10 to the power 200, which must still be accepted as a literal, so that big * big,
    // 10 to the power 400, fails in the multiplication. The literal with 400 zeros fails earlier,
    // while the number itself is read, and so gets a message with a column.
    static const std::string big = "1" + std::string(200, '0');
    // With I = 2, "m[i][i - 1]" reads m[2][1], which is 3. A bare nTotal keeps its recorded text
    // 12.50, while a computed result drops trailing zeros, so nTotal * 2 is 25. The .OR. case
    // expects .T. although aItems[9] is past the end, so the right side must not be evaluated once
    // the left is true. Columns count characters from 1: in the case that starts with a two-byte
    // letter, the ')' is at column 5, not 6, and a missing operand is reported one past the last
    // character.
    static const std::vector<ExpressionCase> cases = {
        // operands: names as a watch names them, literals
        {"nTotal", "12.50", "N"},
        {"NCOUNT", "3", "N"},
        {"cName", "Maria", "C"},
        {"lPaid", ".T.", "L"},
        {"dShip", "2024-03-01", "D"},
        {"nNil", "NIL", "U"},
        {"nRate", "0.1", "N"},
        {"aItems", "[3]", "A"},
        {"aEmpty", "[0]", "A"},
        {"oCustomer", "object", "O"},
        {"::qty", "5", "N"},
        {"self:QTY", "5", "N"},
        {"42", "42", "N"},
        {"3.50", "3.5", "N"},
        {".5", "0.5", "N"},
        {"'pen'", "pen", "C"},
        {"\"it's\"", "it's", "C"},
        {".T.", ".T.", "L"},
        {".f.", ".F.", "L"},
        {"nil", "NIL", "U"},
        // access chains
        {"oCustomer:name", "Ana", "C"},
        {"oCustomer:oAddress:cCity", "Porto", "C"},
        {"OCUSTOMER : OADDRESS : CCITY", "Porto", "C"},
        {"aItems[1]", "10", "N"},
        {"aItems[i]", "pen", "C"},
        {"aItems[i + 1]", "object", "O"},
        {"aItems[3]:name", "ink", "C"},
        {"aItems[2.0]", "pen", "C"},
        {"m[2][1]", "3", "N"},
        {"m[2, 2]", "4", "N"},
        {"m[i][i - 1]", "3", "N"},
        {"m[1]", "[2]", "A"},
        // arithmetic, precedence, decimal
        {"nTotal * 2", "25", "N"},
        {"nCount + 2 * 3", "9", "N"},
        {"(nCount + 2) * 3", "15", "N"},
        {"nCount - 1", "2", "N"},
        {"nCount-1", "2", "N"},
        {"2 - 3 - 4", "-5", "N"},
        {"-nCount + 1", "-2", "N"},
        {"2 * -3", "-6", "N"},
        {"--2", "2", "N"},
        {"10 / 4", "2.5", "N"},
        {"1 / 3", "0.333333333333333333333333", "N"},
        {"2 / 3", "0.666666666666666666666667", "N"},
        {"0.1 + 0.2", "0.3", "N"},
        {"nRate * 3", "0.3", "N"},
        {"nBig + 1", "123456789012345679", "N"},
        {"nBig * 10", "1234567890123456780", "N"},
        {"aItems[1] * aItems[3]:qty", "20", "N"},
        {"nTotal - 12.5", "0", "N"},
        // texts and LEN
        {"cName + ' ' + oCustomer:name", "Maria Ana", "C"},
        {"'' + ''", "", "C"},
        {"LEN(cName)", "5", "N"},
        {"len(aItems)", "3", "N"},
        {"LEN(oCustomer)", "2", "N"},
        {"LEN(aEmpty)", "0", "N"},
        {"LEN('\xC3\xB1\xC3\xA1')", "2", "N"},
        {"LEN(m[1]) + LEN(m)", "4", "N"},
        // comparisons and logic
        {"nTotal > 12 .AND. lPaid", ".T.", "L"},
        {"0.1 + 0.2 = 0.3", ".T.", "L"},
        {"nTotal = 12.5", ".T.", "L"},
        {"aItems[2] = 'pen'", ".T.", "L"},
        {"cName < 'Mario'", ".T.", "L"},
        {"nCount != 3 || !lPaid", ".F.", "L"},
        {"nNil = NIL", ".T.", "L"},
        {"aItems = '[3]'", ".T.", "L"},
        {"lPaid .OR. aItems[9] = 1", ".T.", "L"},
        // unknown names: refused by evaluate, NIL where conditions read them
        {"nNoSuch", "NNOSUCH is not visible here", "", "NIL", "U"},
        {"nNoSuch = NIL", "NNOSUCH is not visible here", "", ".T.", "L"},
        {"nNoSuch * 2", "NNOSUCH is not visible here", "", "'*' needs numbers; NNOSUCH is NIL"},
        {"nNoSuch:x", "NNOSUCH is not visible here", "", "NNOSUCH is NIL, not an object"},
        // every other failure, with its message
        {"oCustomer:cNope", "OCUSTOMER has no member CNOPE", ""},
        {"oCustomer:oAddress:cZip", "OCUSTOMER:OADDRESS has no member CZIP", ""},
        {"aItems[4]", "AITEMS[4] is past the end: AITEMS has 3 elements", ""},
        {"aItems[i * 2]", "AITEMS[4] is past the end: AITEMS has 3 elements", ""},
        {"m[2][3]", "M[2][3] is past the end: M[2] has 2 elements", ""},
        {"aEmpty[1]", "AEMPTY[1] is past the end: AEMPTY has 0 elements", ""},
        {"aItems[0]", "AITEMS[0] is before the first element (elements count from 1)", ""},
        {"aItems[1.5]", "an index must be a whole number; 1.5 is not one", ""},
        {"aItems[nTotal]", "an index must be a whole number; NTOTAL is 12.5", ""},
        {"aItems['x']", "an index must be a whole number; 'x' is text", ""},
        {"cName * 2", "'*' needs numbers; CNAME is text", ""},
        {"2 / oCustomer:name", "'/' needs numbers; OCUSTOMER:NAME is text", ""},
        {"nTotal - lPaid", "'-' needs numbers; LPAID is a logical value", ""},
        {"nTotal + cName",
         "'+' needs two numbers or two texts; NTOTAL is a number and CNAME is text", ""},
        {"aItems + 1", "'+' needs two numbers or two texts; AITEMS is an array", ""},
        {"-cName", "'-' needs a number; CNAME is text", ""},
        {"LEN(nTotal)", "LEN needs an array, an object or a text; NTOTAL is a number", ""},
        {"nTotal:x", "NTOTAL is a number, not an object", ""},
        {"cName[1]", "CNAME is text, not an array", ""},
        {"oCustomer[1]", "OCUSTOMER is an object, not an array", ""},
        {"oCustomer:oAddress:cCity:x", "OCUSTOMER:OADDRESS:CCITY is text, not an object", ""},
        {"nTotal / 0", "division by zero", ""},
        {"nCount / (nCount - 3)", "division by zero", ""},
        {big + " * " + big, "the result of '*' is out of range", ""},
        {"1" + std::string(400, '0'),
         "the number '100000000000000000000000...' is out of range at column 1", ""},
        // syntax errors, with their column
        {"nTotal *", "an operand expected, found end of the expression at column 9", ""},
        {"(nTotal", "')' expected at column 8", ""},
        {"aItems[1", "']' expected at column 9", ""},
        {"oCustomer:", "a member name expected, found end of the expression at column 11", ""},
        {"oCustomer:1", "a member name expected, found '1' at column 11", ""},
        {"nTotal $ 2", "unexpected '$' at column 8", ""},
        {"nTotal 2", "unexpected '2' at column 8", ""},
        {"'open", "the text that starts here is not closed at column 1", ""},
        {"\xC3\xB1 = )", "an operand expected, found ')' at column 5", ""},
        {"foo(1)", "'foo' is no function (LEN is the only one) at column 1", ""},
        {"history(nTotal) + 1", "history(...) can only be the whole expression at column 1", ""},
        {"nTotal = 1 = 1", "unexpected '=' at column 12", ""},
    };
    // The table is static, so references to its cases stay valid between tests.
    return cases;
}

}  // namespace testsupport
