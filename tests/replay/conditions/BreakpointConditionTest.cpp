// The condition language of breakpoints and their hit conditions: what
// holds with which values, how numbers, text and NIL compare, precedence,
// and the message of every fault with its column.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "replay/conditions/BreakpointCondition.h"
#include "symbols/BaseScope.h"

namespace orvreplay {
namespace {

// Values are text for every kind, so the kind decides how a comparison reads them: Numeric "3"
// equals 03 as a number, while Character "007" does not equal 7.
std::shared_ptr<tableSymbol::Symbol> makeVariable(const std::string& name,
                                                  tableSymbol::QuenxType kind,
                                                  const std::string& value) {
    auto symbol = std::make_shared<tableSymbol::Symbol>(name, tableSymbol::Local);
    symbol->setQuenxType(kind);
    symbol->setValue(value);
    return symbol;
}

// The values of one moment, as a watch shows them; a name not listed has
// no value.
class Moment final : public MomentValues {
  public:
    Moment() {
        using namespace tableSymbol;
        add(makeVariable("N", Numeric, "3"));
        add(makeVariable("PRICE", Numeric, "12.50"));
        add(makeVariable("NAME", Character, "Bob"));
        add(makeVariable("CODE", Character, "007"));
        add(makeVariable("EMPTY", Character, ""));
        add(makeVariable("FLAG", Boolean, ".T."));
        add(makeVariable("OFF", Boolean, ".F."));
        // SHOWNNIL has a symbol whose value reads NIL, unlike MISSING, which has no symbol; both
        // must equal NIL.
        add(makeVariable("SHOWNNIL", Undefined, "NIL"));
        add(makeVariable("ÑAME", Character, "x"));
        // ARR's children are named "[1]" and "[2]", those of NUMS "1" and "2"; an index has to
        // find its element under either form. NUMS elements hold their own index, so NUMS[2] = 2
        // also proves that the right one was picked.
        auto array = makeVariable("ARR", Array, "");
        for (const char* element : {"[1]", "[2]"})
            array->childScopeToFill()->define(element, makeVariable(element, Numeric, "1"));
        add(array);
        auto numbered = makeVariable("NUMS", Array, "");
        for (const char* element : {"1", "2"})
            numbered->childScopeToFill()->define(element, makeVariable(element, Numeric, element));
        add(numbered);
        auto self = makeVariable("SELF", Object, "");
        self->childScopeToFill()->define("QTY", makeVariable("QTY", Numeric, "5"));
        add(self);
    }

    // The lookup is exact and the keys are upper case, so n = 3 can hold only if the condition
    // asks for N. A null result stands for a name without a value, which compares as NIL.
    std::shared_ptr<tableSymbol::Symbol> variable(const std::string& name) const override {
        const auto found = symbols.find(name);
        return found == symbols.end() ? nullptr : found->second;
    }

  private:
    void add(std::shared_ptr<tableSymbol::Symbol> symbol) {
        // std::move is only a cast here: the pointer is emptied inside the assignment, after
        // getName() has supplied the key.
        symbols[symbol->getName()] = std::move(symbol);
    }
    std::map<std::string, std::shared_ptr<tableSymbol::Symbol>> symbols;
};

bool holdsAtMoment(const BreakpointCondition& condition) { return condition.holds(Moment()); }

// Several rows separate two readings. N < 10 holds only as numbers, since as text "3" sorts after
// "10". FLAG .OR. FLAG .AND. OFF is true .OR. (true .AND. false), which is true; grouping from the
// left would give false. ARR = '[2]' holds though the stored value is empty, because an array
// compares by its element count in brackets. In N=3.AND.FLAG the dot after 3 has to start the
// operator, not a fraction.
TEST(BreakpointCondition, HoldsAsTheComparisonRulesSay) {
    // MISSING < 1 and MISSING >= 1 are both false, so with NIL an ordering comparison cannot be
    // replaced by the negation of its opposite.
    const struct Case {
        const char* condition;
        bool holds;
    } cases[] = {
        // numbers: a numeric value and a number compare as numbers
        {"N = 3", true},
        {"N == 3.0", true},
        {"N = 3.5", false},
        {"N < 10", true},
        {"N > 10", false},
        {"N <= 3", true},
        {"N >= 4", false},
        {"PRICE > 12.4", true},
        {"-1 < N", true},
        {"N-1 = 2", true},
        {"N - 4 < 0", true},
        {"N = -3", false},
        {"N < PRICE", true},
        {"N = 03", true},
        {"PRICE = 12.5", true},
        // negation of equality
        {"N != 3", false},
        {"N <> 4", true},
        {"N # 4", true},
        // text, case-sensitive; anything not numeric on both sides is text
        {"NAME = 'Bob'", true},
        {"NAME = \"bob\"", false},
        {"NAME < 'Carl'", true},
        {"NAME > 'Bob'", false},
        {"CODE = 7", false},
        {"CODE = '007'", true},
        {"EMPTY = ''", true},
        {"ARR = '[2]'", true},
        {"N = '3'", true},
        {"ÑAME = 'x'", true},
        // NIL: equal only to NIL and to a name without a value; never ordered
        {"MISSING = NIL", true},
        {"missing == nil", true},
        {"NIL = NIL", true},
        {"SHOWNNIL = NIL", true},
        {"N = NIL", false},
        {"N != NIL", true},
        {"MISSING <> 1", true},
        {"MISSING < 1", false},
        {"MISSING >= 1", false},
        {"MISSING > NIL", false},
        {"NIL <= NIL", false},
        // a bare operand holds when it is .T.
        {"FLAG", true},
        {"OFF", false},
        {".T.", true},
        {".f.", false},
        {"N", false},
        {"MISSING", false},
        {"NAME", false},
        // names as a watch names them; A:B is member B of A, ::B of SELF
        {"n = 3", true},
        {"::qty = 5", true},
        {"self:qty = 5", true},
        {"SELF : QTY > 4", true},
        {"ARR[2] = 1", true},
        {"NUMS[2] = 2", true},
        // logic and precedence: .AND. binds tighter than .OR.
        {"N = 3 .AND. NAME = 'Bob'", true},
        {"N = 3 && NAME = 'Al'", false},
        {"N = 4 .or. FLAG", true},
        {"N = 4 || OFF", false},
        {"!OFF", true},
        {".NOT. FLAG", false},
        {"!(N = 4)", true},
        {".NOT.(N = 3 .AND. FLAG)", false},
        {"(N = 4 .OR. N = 3) .AND. !OFF", true},
        {"FLAG .OR. FLAG .AND. OFF", true},
        {"!!FLAG", true},
        {"  N=3.AND.FLAG  ", true},
    };
    for (const Case& c : cases) {
        const auto condition = BreakpointCondition::parse(c.condition);
        // The test stops at a condition that does not parse: a faulty condition never holds, so a
        // row that expects false would otherwise meet the next check without being evaluated.
        ASSERT_TRUE(condition.valid()) << c.condition << ": " << condition.error();
        EXPECT_EQ(holdsAtMoment(condition), c.holds) << c.condition;
    }
}

TEST(BreakpointCondition, AFaultSaysWhatIsWrongAndWhere) {
    // 64 nested parentheses pass and the 65th is refused, so the fault is reported on the way in,
    // before N at column 71 is reached.
    const std::string deep = std::string(70, '(') + "N" + std::string(70, ')');
    // Columns count from 1 and in characters, not bytes: in ñ = ) the parenthesis is at column 5,
    // though ñ takes two bytes in UTF-8. A condition that ends too soon is reported one past its
    // last character, trailing spaces included, and text that is not closed at its opening quote.
    // The 401-digit number is beyond the range of a double.
    const struct Case {
        std::string condition;
        const char* error;
    } cases[] = {
        {"N = ", "Condition: an operand expected, found end of the condition at column 5"},
        {"(N = 3", "Condition: ')' expected at column 7"},
        {"N = 3)", "Condition: unexpected ')' at column 6"},
        {"N = 'abc", "Condition: the text that starts here is not closed at column 5"},
        {"N $ 3", "Condition: unexpected '$' at column 3"},
        {".AND. N", "Condition: an operand expected, found '.AND.' at column 1"},
        {"N = 3 N", "Condition: unexpected 'N' at column 7"},
        {"N = = 3", "Condition: an operand expected, found '=' at column 5"},
        {"N.X", "Condition: unexpected '.' at column 2"},
        {"ñ = )", "Condition: an operand expected, found ')' at column 5"},
        {"N = 3 -", "Condition: an operand expected, found end of the condition at column 8"},
        {"()", "Condition: an operand expected, found ')' at column 2"},
        {"N = 1" + std::string(400, '0'),
         "Condition: the number '100000000000000000000000...' is out of range at column 5"},
        {deep, "Condition: nested too deeply at column 65"},
    };
    for (const Case& c : cases) {
        const auto condition = BreakpointCondition::parse(c.condition);
        EXPECT_FALSE(condition.valid()) << c.condition;
        EXPECT_EQ(condition.error(), c.error) << c.condition;
        EXPECT_FALSE(condition.holds(Moment()))
            << "a faulty condition never holds: " << c.condition;
    }
    const auto blank = BreakpointCondition::parse("  ");
    EXPECT_TRUE(blank.valid() && blank.empty() && blank.holds(Moment()));
}

// A fault while evaluating is no error of the text: the condition does not
// hold at that moment, and says why.
TEST(BreakpointCondition, AFaultAtAMomentMeansItDoesNotHoldThere) {
    // A fault ends the whole evaluation instead of counting as false in its own part: !(N / 0 = 1)
    // would otherwise become true through the negation. A missing name is a fault only where an
    // object is needed, as in MISSING:X; MISSING = NIL is a plain comparison.
    const struct Case {
        const char* condition;
        const char* fault;
    } cases[] = {
        {"ARR[3] = 1", "ARR[3] is past the end: ARR has 2 elements"},
        {"NAME * 2 > 1", "'*' needs numbers; NAME is text"},
        {"!(N / 0 = 1)", "division by zero"},
        {"MISSING:X = 1", "MISSING is NIL, not an object"},
    };
    for (const Case& c : cases) {
        const auto condition = BreakpointCondition::parse(c.condition);
        ASSERT_TRUE(condition.valid()) << c.condition << ": " << condition.error();
        std::string fault;
        EXPECT_FALSE(condition.holds(Moment(), &fault)) << c.condition;
        EXPECT_EQ(fault, c.fault) << c.condition;
    }
    std::string fault;
    EXPECT_TRUE(BreakpointCondition::parse("N = 3").holds(Moment(), &fault));
    EXPECT_EQ(fault, "");
}

// Counts 1..20 against the set each hit condition takes; the nearest taken
// count on either side, which the searches use, agrees with that set.
TEST(HitCondition, TakesTheCountsItNamesAndFindsTheNearestOnEitherSide) {
    // Hit counts start at 1, which leaves 0 free as the answer of firstFrom and lastUpTo for no
    // such count.
    std::set<std::size_t> all;
    for (std::size_t k = 1; k <= 20; ++k) all.insert(k);
    const struct Case {
        const char* text;
        std::set<std::size_t> taken;
    } cases[] = {
        {"", all},
        {"3", {3}},
        {"==3", {3}},
        {" == 3 ", {3}},
        {">17", {18, 19, 20}},
        {">=18", {18, 19, 20}},
        {"<3", {1, 2}},
        {"<=3", {1, 2, 3}},
        {"%6", {6, 12, 18}},
        {"%1", all},
        {"0", {}},
        {"<1", {}},
    };
    for (const Case& c : cases) {
        const auto hit = HitCondition::parse(c.text);
        ASSERT_TRUE(hit.valid()) << c.text << ": " << hit.error();
        std::set<std::size_t> taken;
        for (std::size_t k = 1; k <= 20; ++k) {
            if (hit.accepts(k)) taken.insert(k);
            // lower_bound gives the first taken count at or after k: for %6 and k = 7 it is 12,
            // and for k = 12 it is 12 itself.
            const auto after = c.taken.lower_bound(k);
            const std::size_t first = hit.firstFrom(k);
            if (after != c.taken.end()) {
                EXPECT_EQ(first, *after) << c.text << " from " << k;
            } else {
                // The set ends at 20 but the condition does not: %6 from 19 may answer 24, while
                // <3 from 3 has nothing left and may answer 0.
                EXPECT_TRUE(first == 0 || first > 20) << c.text << " from " << k;
            }
            // upper_bound gives the first taken count above k, so its predecessor is the nearest
            // at or below k: for %6 and k = 13 it is 18, preceded by 12. At k = 5 it is begin(),
            // which has no predecessor, and 0 is expected.
            const auto upTo = c.taken.upper_bound(k);
            EXPECT_EQ(hit.lastUpTo(k), upTo == c.taken.begin() ? 0 : *std::prev(upTo))
                << c.text << " up to " << k;
        }
        EXPECT_EQ(taken, c.taken) << c.text;
    }
}

TEST(HitCondition, AFaultSaysWhatIsWrongAndWhere) {
    // A missing number is reported where it should start: column 1 for =3, as a single = is no
    // operator, and column 2 for a lone >. 0 by itself is valid and takes no hit, but %0 is a
    // fault.
    const struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"=3",
         "Hit condition: a whole number expected at column 1 (N, ==N, >N, >=N, <N, <=N or %N)"},
        {">",
         "Hit condition: a whole number expected at column 2 (N, ==N, >N, >=N, <N, <=N or %N)"},
        {"-1",
         "Hit condition: a whole number expected at column 1 (N, ==N, >N, >=N, <N, <=N or %N)"},
        {"3x", "Hit condition: unexpected 'x' at column 2"},
        {"3.5", "Hit condition: unexpected '.' at column 2"},
        {"%0", "Hit condition: %0 takes no hit: a number from 1 expected at column 2"},
        {"99999999999", "Hit condition: the number at column 1 is too large"},
    };
    for (const Case& c : cases) {
        const auto hit = HitCondition::parse(c.text);
        EXPECT_FALSE(hit.valid()) << c.text;
        EXPECT_EQ(hit.error(), c.error) << c.text;
        EXPECT_FALSE(hit.accepts(1)) << c.text;
    }
}

}  // namespace
}  // namespace orvreplay
