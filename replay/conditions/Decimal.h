#pragma once
// The numbers of the expression language: decimal, so that 0.1 + 0.2 is
// 0.3, with kDigits significant digits; every result is rounded to them, so
// that a value always reads back as itself. Magnitudes are those a recorded
// number can have (below 1e308, and none below 1e-307 but zero).

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvreplay {

class Decimal {
  public:
    static constexpr int kDigits = 24;

    // Why an operation has no result.
    enum class Fault { None, DivisionByZero, OutOfRange };
    struct Result;

    Decimal() = default;
    static Decimal whole(long long n);
    // A number as a literal or the recording writes it: an optional sign,
    // digits with an optional point ("12.50", ".5", "3."), an optional
    // exponent ("1e5"); blanks around are ignored. Empty when it is no
    // number or out of range.
    static std::optional<Decimal> read(std::string_view text);

    static Result add(const Decimal& a, const Decimal& b);
    static Result subtract(const Decimal& a, const Decimal& b);
    static Result multiply(const Decimal& a, const Decimal& b);
    static Result divide(const Decimal& a, const Decimal& b);
    Decimal negated() const;

    // -1, 0 or 1.
    int compare(const Decimal& other) const;
    // The value when it is a whole number; beyond 15 digits the nearest
    // number of 16 digits (1000000000000000 or its negative).
    std::optional<long long> wholeValue() const;
    bool isZero() const { return value.is_zero(); }

    // The shortest text that reads back as the value, without exponent:
    // "0.3", "-12", "100000".
    std::string text() const;

  private:
    using Number = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<kDigits>,
                                                 boost::multiprecision::et_off>;

    explicit Decimal(Number n) : value(std::move(n)) {}
    static const Number& powerOfTen(int n);
    static bool isPlainWhole(const Number& n);
    std::optional<std::string> plainText() const;
    // The value rounded to kDigits significant digits; a fault when out of range.
    static Result rounded(const Number& n);

    Number value;
};

struct Decimal::Result {
    Decimal value;
    Fault fault = Fault::None;
    bool ok() const { return fault == Fault::None; }
};

}  // namespace orvreplay
