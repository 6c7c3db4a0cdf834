/*
 * Maps the database's texts to storage classes and value kinds, and a kind to its letter;
 * unmatched input falls back to a default instead of failing.
 */
#include "symbols/Type.h"

namespace tableSymbol {

Type typeFromSQLite(const std::string& text) {
    if (text == "STATIC") return Static;
    if (text == "LOCAL") return Local;
    if (text == "PUBLIC") return Public;
    return Private;
}

QuenxType quenxTypeFromText(const std::string& text) {
    if (text == "Character") return Character;
    if (text == "Numeric") return Numeric;
    if (text == "Boolean") return Boolean;
    if (text == "Array") return Array;
    if (text == "Object") return Object;
    if (text == "Date") return Date;
    return Undefined;
}

char quenxTypeLetter(QuenxType kind) {
    static constexpr char kLetters[] = "NCLDUAO";
    const int index = static_cast<int>(kind);
    // Index 7 would read the string's terminating zero and larger ones would run past the array.
    // Array, 5, gives 'A'.
    if (index < 0 || index > 6) return 'U';
    return kLetters[index];
}

}  // namespace tableSymbol
