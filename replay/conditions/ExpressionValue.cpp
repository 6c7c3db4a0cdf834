/*
 * Builds values of each kind and answers what the operators ask of them: their number, truth, text
 * and kind. A recorded entry keeps its text and is read as a number on demand; a computed number
 * goes the other way, holding the Decimal and leaving its text unwritten until settle() or
 * shownText() asks.
 */
#include "replay/conditions/ExpressionValue.h"

#include <cctype>
#include <string_view>

#include "common/TrimmedText.h"

namespace orvreplay {

// The text is the one a watch shows (ObjectValue): an array as its element
// count in brackets, an object as "object".
ExpressionValue ExpressionValue::ofEntry(std::shared_ptr<tableSymbol::Symbol> symbol,
                                         std::string path) {
    // The symbol must not be null: it is read here for its kind and text, and moved into the value
    // only after that.
    ExpressionValue value;
    value.kind = symbol->getBriselType();
    if (symbol->isArray()) {
        value.text = "[" + std::to_string(symbol->getChildrensCount()) + "]";
    } else if (symbol->isObject()) {
        value.text = "object";
    } else {
        value.text = symbol->getValue();
    }
    value.entry = std::move(symbol);
    value.path = std::move(path);
    return value;
}

ExpressionValue ExpressionValue::ofNumber(Decimal n) {
    ExpressionValue value;
    value.kind = 'N';
    // The default text is "NIL", so it is cleared; until settle() runs, `text` is empty and
    // readers must go through shownText().
    value.text.clear();
    value.textPending = true;
    value.number = n;
    return value;
}

void ExpressionValue::settle() {
    if (!textPending) return;
    text = number->text();
    textPending = false;
}

std::string ExpressionValue::shownText() const { return textPending ? number->text() : text; }

ExpressionValue ExpressionValue::ofText(std::string text) {
    ExpressionValue value;
    value.kind = 'C';
    value.text = std::move(text);
    return value;
}

ExpressionValue ExpressionValue::ofLogical(bool truth) {
    ExpressionValue value;
    value.kind = 'L';
    value.text = truth ? ".T." : ".F.";
    return value;
}

ExpressionValue ExpressionValue::nil(std::string path) {
    // A default value is already NIL: kind 'U' with the text "NIL".
    ExpressionValue value;
    value.path = std::move(path);
    return value;
}

bool ExpressionValue::isTrue() const {
    // A pending number has no text yet and is not true. Otherwise blanks around and letter case do
    // not matter: " .t. " is true.
    if (isNil() || textPending) return false;
    const std::string_view shown = textutil::trimmed(text);
    return shown.size() == 3 && shown[0] == '.' && shown[2] == '.' &&
           std::toupper(static_cast<unsigned char>(shown[1])) == 'T';
}

std::optional<Decimal> ExpressionValue::numeric() const {
    if (number) return number;
    // A text "5" has no number, as its kind is 'C'; a recorded 'N' whose text does not read as one
    // has none either.
    if (kind != 'N') return std::nullopt;
    return Decimal::read(text);
}

std::string ExpressionValue::kindWords() const {
    switch (kind) {
        case 'N':
            return numeric() ? "a number" : "a number without a numeric value";
        case 'C':
            return "text";
        case 'L':
            return "a logical value";
        case 'D':
            return "a date";
        case 'A':
            return "an array";
        case 'O':
            return "an object";
        default:
            // Kind 'U' alone is not NIL; with another text it lands here as unknown.
            return isNil() ? "NIL" : "of no known kind";
    }
}

}  // namespace orvreplay
