// The decimal numbers of the expression language: what reads as a number,
// the shortest text that reads back the same, rounding to the digits kept,
// and the faults of division and range.

#include <gtest/gtest.h>

#include <string>

#include "replay/conditions/Decimal.h"

namespace orvreplay {
namespace {

// Each row goes through Decimal::read, and a text that reads must print as listed and read back
// from that print to an equal number. The second test feeds numbers read from text into the static
// arithmetic functions, whose result carries either a value or a fault, then checks comparison,
// negation and conversion to whole numbers.
TEST(Decimal, ReadsNumbersAsWrittenAndShowsTheShortestTextThatReadsBack) {
    const struct Case {
        const char* written;
        std::string shown;  // empty: not a number
    } cases[] = {
        {"0", "0"},
        {"12.50", "12.5"},
        {"-0.0", "0"},
        {"+7", "7"},
        {" 3 ", "3"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1e3", "1000"},
        {"2.5E-3", "0.0025"},
        {"123456789012345678", "123456789012345678"},
        {"123456789012345678901234", "123456789012345678901234"},
        // rounded to 24 digits, to the nearest (a tie to the even digit)
        {"1234567890123456789012346", "1234567890123456789012350"},
        {"1234567890123456789012345", "1234567890123456789012340"},
        {"1234567890123456789012355", "1234567890123456789012360"},
        {"0.1000000000000000000000004", "0.1"},
        {"1e307", "1" + std::string(307, '0')},
        {"1e308", ""},
        {"1e-308", ""},
        {"1e99999999", ""},
        {"", ""},
        {"-", ""},
        {".", ""},
        {"1.2.3", ""},
        {"inf", ""},
        {"nan", ""},
        {"0x10", ""},
        {"1e", ""},
        {"12 3", ""},
    };
    for (const Case& c : cases) {
        const auto number = Decimal::read(c.written);
        if (c.shown.empty()) {
            // A refused text is finished here, because the checks below dereference the number.
            EXPECT_FALSE(number.has_value()) << c.written;
            continue;
        }
        ASSERT_TRUE(number.has_value()) << c.written;
        EXPECT_EQ(number->text(), c.shown) << c.written;
        const auto again = Decimal::read(number->text());
        ASSERT_TRUE(again.has_value()) << c.written;
        EXPECT_EQ(again->compare(*number), 0) << c.written;
    }
}

TEST(Decimal, ComputesInDecimalWithItsDigitsAndRefusesWhatHasNoResult) {
    // Dereferences without a check, so it may only be given texts that read as numbers.
    const auto n = [](const char* text) { return *Decimal::read(text); };
    EXPECT_EQ(Decimal::add(n("0.1"), n("0.2")).value.text(), "0.3");
    EXPECT_EQ(Decimal::add(n("0.1"), n("0.2")).value.compare(n("0.3")), 0);
    EXPECT_EQ(Decimal::subtract(n("1"), n("0.9")).value.text(), "0.1");
    EXPECT_EQ(Decimal::multiply(n("1.1"), n("1.1")).value.text(), "1.21");
    EXPECT_EQ(Decimal::divide(n("1"), n("8")).value.text(), "0.125");
    // The digits go on without end, so the last one kept is rounded up from 6 to 7.
    EXPECT_EQ(Decimal::divide(n("-2"), n("3")).value.text(), "-0.666666666666666666666667");
    EXPECT_EQ(Decimal::add(n("999999999999999999"), n("1")).value.text(), "1000000000000000000");
    // 24 digits are kept: the 25th is rounded away
    EXPECT_EQ(Decimal::add(n("100000000000000000000000"), n("0.4")).value.text(),
              "100000000000000000000000");
    EXPECT_EQ(Decimal::divide(n("1"), n("0")).fault, Decimal::Fault::DivisionByZero);
    // Both operands read, but the product would be 1e400, and 1e308 is already refused when read.
    EXPECT_EQ(Decimal::multiply(n("1e200"), n("1e200")).fault, Decimal::Fault::OutOfRange);
    // A quotient of 1e-400 is too close to zero to hold; it is reported as a fault, not turned
    // into 0.
    EXPECT_EQ(Decimal::divide(n("1e-200"), n("1e200")).fault, Decimal::Fault::OutOfRange);
    EXPECT_EQ(n("5").negated().text(), "-5");
    EXPECT_EQ(n("-3").compare(n("2")), -1);
    EXPECT_EQ(n("2.50").compare(n("2.5")), 0);
    EXPECT_EQ(n("3").wholeValue(), 3);
    EXPECT_EQ(n("-4.0").wholeValue(), -4);
    EXPECT_FALSE(n("1.5").wholeValue().has_value());
    // A whole number that is too large still gives a value, held at 10 to the power 15, whereas
    // 1.5 gives none.
    EXPECT_EQ(n("1e20").wholeValue(), 1000000000000000);
    EXPECT_EQ(Decimal::whole(42).text(), "42");
}

}  // namespace
}  // namespace orvreplay
