// The expression language on arbitrary text: parsing, evaluating (unknown
// names refused and read as NIL), the same text as a condition and as a
// logpoint field, over a small fixed moment with numbers, texts, an array
// of arrays and nested objects. Nothing may throw or crash, and the answers
// must agree with each other.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fuzz/support/FuzzProcess.h"
#include "replay/conditions/BreakpointCondition.h"
#include "replay/conditions/Expression.h"
#include "replay/conditions/LogMessage.h"
#include "symbols/BaseScope.h"

namespace {

using tableSymbol::Symbol;

// The value is given as text whatever the kind, so a number is passed as "12.50".
std::shared_ptr<Symbol> makeVariable(const std::string& name, tableSymbol::QuenxType kind,
                                     const std::string& value) {
    auto symbol = std::make_shared<Symbol>(name, tableSymbol::Local);
    symbol->setQuenxType(kind);
    symbol->setValue(value);
    return symbol;
}

void member(const std::shared_ptr<Symbol>& parent, std::shared_ptr<Symbol> child) {
    parent->childScopeToFill()->define(child->getName(), std::move(child));
}

// The fixed moment that every input is evaluated against. It holds one variable of each simple
// kind plus nested containers, so that short texts can reach member and element access as well as
// plain names.
class Moment final : public orvreplay::MomentValues {
  public:
    Moment() {
        using namespace tableSymbol;
        add(makeVariable("N", Numeric, "12.50"));
        add(makeVariable("I", Numeric, "2"));
        // A numeric variable whose text is no number, so that evaluation also meets a value it
        // cannot convert.
        add(makeVariable("BAD", Numeric, "***"));
        add(makeVariable("C", Character, "text"));
        add(makeVariable("L", Boolean, ".T."));
        add(makeVariable("D", Date, "2024-01-01"));
        // A known name whose value is NIL, as distinct from a name that the lookup does not find.
        add(makeVariable("U", Undefined, "NIL"));
        // Elements are children named by their bracketed index: each of the two rows holds the
        // number 1 under "[1]" and the text "x" under "[2]".
        auto matrix = makeVariable("A", Array, "");
        for (const char* row : {"[1]", "[2]"}) {
            auto inner = makeVariable(row, Array, "");
            member(inner, makeVariable("[1]", Numeric, "1"));
            member(inner, makeVariable("[2]", Character, "x"));
            member(matrix, inner);
        }
        add(matrix);
        auto object = makeVariable("O", Object, "");
        auto nested = makeVariable("P", Object, "");
        member(nested, makeVariable("Q", Numeric, "0.1"));
        member(object, nested);
        member(object, makeVariable("NAME", Character, "Ana"));
        add(object);
        auto self = makeVariable("SELF", Object, "");
        member(self, makeVariable("QTY", Numeric, "5"));
        add(self);
    }

    // Matches the name exactly, case included, and returns null for an unknown one, the case where
    // the two UnknownNames modes may part.
    std::shared_ptr<Symbol> variable(const std::string& name) const override {
        const auto found = symbols.find(name);
        return found == symbols.end() ? nullptr : found->second;
    }

  private:
    // Keyed by the symbol's own name; a second symbol of the same name would replace the first.
    void add(std::shared_ptr<Symbol> symbol) { symbols[symbol->getName()] = std::move(symbol); }
    std::map<std::string, std::shared_ptr<Symbol>> symbols;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvreplay;
    // Built at the first input and reused, so evaluation must leave its symbols unchanged, or a
    // finding would not replay from its input alone.
    static const Moment moment;
    // Built with its length, so zero bytes inside the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Expression expression = Expression::parse(text);
    // Fails both ways: a valid expression with a message, or an invalid one without.
    qxfuzz::require(expression.valid() == expression.error().empty(),
                    "valid() disagrees with error()");
    qxfuzz::require(
        expression.valid() || expression.error().find(" at column ") != std::string::npos,
        "a syntax error without its column");
    const Evaluation refusing = expression.evaluate(moment, UnknownNames::Refuse);
    const Evaluation reading = expression.evaluate(moment, UnknownNames::ReadNil);
    // Only a valid, non-empty expression owes a message when it fails; an empty one may give no
    // answer and no fault.
    qxfuzz::require(
        !expression.valid() || expression.empty() || refusing.ok() || !refusing.fault.empty(),
        "a failed evaluation without a message");
    // Refusing unknown names only adds failures.
    if (refusing.ok()) {
        // Nothing is required the other way round: a text with an unknown name may fail when
        // refused and still succeed when read as NIL.
        qxfuzz::require(reading.ok() && reading.value.text == refusing.value.text &&
                            reading.value.kind == refusing.value.kind,
                        "reading unknown names as NIL changed a successful answer");
        qxfuzz::require(!refusing.value.textPending, "an answer without its text");
    }
    if (expression.isAccessPath() && refusing.ok())
        qxfuzz::require(!refusing.value.path.empty() && refusing.value.entry != nullptr,
                        "an access path evaluated to no recorded entry");
    // The same text parsed as a condition must accept and reject exactly what the expression does.
    const auto condition = BreakpointCondition::parse(text);
    qxfuzz::require(condition.valid() == expression.valid(),
                    "the condition and the expression disagree on the syntax");
    std::string fault;
    const bool holds = condition.holds(moment, &fault);
    qxfuzz::require(!holds || fault.empty(), "a condition that holds with a fault");
    // Compared with the ReadNil evaluation, not the refusing one, so a condition must treat
    // unknown names as NIL. A failed evaluation counts as not holding, and empty text is left out
    // of the comparison.
    if (!expression.empty())
        qxfuzz::require(holds == (reading.ok() && reading.value.isTrue()),
                        "the condition disagrees with its expression");
    // Braces in the input can end the field early or open another: "N}{I" becomes "<{N}{I}>". The
    // message's validity is therefore not compared with the expression's.
    const auto message = LogMessage::parse("<{" + text + "}>");
    // The formatted text is dropped; this step only has to finish without a throw or a crash.
    if (message.valid()) message.format(moment);
    return 0;
}
