#pragma once
// What an expression gives: a value as a watch shows it (its text and the
// kind letter of the recording, N C L D U A O), and, when it is a recorded
// variable, member or element, that entry and the access path that reached
// it.

#include <memory>
#include <optional>
#include <string>

#include "replay/conditions/Decimal.h"
#include "symbols/Symbol.h"

namespace orvreplay {

struct ExpressionValue {
    char kind = 'U';
    std::string text = "NIL";
    // A computed number or a number literal; a recorded number keeps only
    // its text, read when a computation needs it.
    std::optional<Decimal> number;
    // The recorded entry the value is (arrays and objects always have one).
    std::shared_ptr<tableSymbol::Symbol> entry;
    // How it was reached ("OCUSTOMER:CNAME", "AITEMS[2]"); empty for a
    // literal or a computed value.
    std::string path;
    // A computed number's text is written only when it is shown (settle),
    // or compared as text: most numbers of a condition are only compared.
    bool textPending = false;

    static ExpressionValue ofEntry(std::shared_ptr<tableSymbol::Symbol> symbol, std::string path);
    static ExpressionValue ofNumber(Decimal n);
    static ExpressionValue ofText(std::string text);
    static ExpressionValue ofLogical(bool value);
    // NIL: a literal, or (path given) a name without a value.
    static ExpressionValue nil(std::string path = std::string());

    // Writes a computed number's text.
    void settle();
    // The text as a watch shows it, written if need be.
    std::string shownText() const;

    bool isNil() const { return kind == 'U' && text == "NIL"; }
    // .T., whatever the kind (a recorded text ".T." too).
    bool isTrue() const;
    // Its number: computed, a literal, or a recorded value of kind N whose
    // text reads as one.
    std::optional<Decimal> numeric() const;
    // "a number", "text", "an array", ... for the messages.
    std::string kindWords() const;
};

}  // namespace orvreplay
