#pragma once
// Storage classes and value kinds of the replayed program's variables, and
// their texts as the recording database spells them.

#include <string>

namespace tableSymbol {

// Storage class of a symbol. The numbers are those the server uses.
enum Type : int {
    Static = 2,
    Local = 4,
    Function = 6,
    Private = 7,
    Public = 12,
};

// Kind of a variable's value; the numbers index the letter table "NCLDUAO".
enum QuenxType : int {
    Numeric = 0,
    Character = 1,
    Boolean = 2,
    Date = 3,
    Undefined = 4,
    Array = 5,
    Object = 6,
};

// "STATIC", "LOCAL" and "PUBLIC" (exact, case-sensitive) name their class;
// every other text, "PRIVATE" included, is Private.
Type typeFromSQLite(const std::string& text);

// "Character", "Numeric", "Boolean", "Array", "Object", "Date" (exact,
// case-sensitive) name their kind; every other text is Undefined.
QuenxType quenxTypeFromText(const std::string& text);

// The kind's one-letter code; 'U' for a value outside the enumeration.
char quenxTypeLetter(QuenxType kind);

}  // namespace tableSymbol
