#include "replay/conditions/Decimal.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/TrimmedText.h"

namespace orvreplay {

namespace {

// Exponents of the largest and the smallest magnitude kept (scientific
// notation, one digit before the point).
constexpr long kLargestExponent = 307;
constexpr long kSmallestExponent = -307;
constexpr long long kLargestWhole = 999999999999999;  // 15 digits
// Numbers of at most this many digits are read, kept and shown through
// whole numbers: the scientific text of the multiprecision type costs a
// string stream, which a condition evaluated at every run of a line feels.
constexpr int kPlainDigits = 18;
constexpr int kPowersKept = 40;    // 10^-40 .. 10^40
constexpr int kShownDecimals = 6;  // decimals a plain number may show

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Whether the text is [sign] (digits [. digits*] | . digits) [e [sign] digits].
bool isNumberText(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponentStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == exponentStart) return false;
    }
    return at == text.size();
}

// The parts of a number's scientific text "[-]d.ddd...e[+-]NN".
struct Scientific {
    bool negative = false;
    std::string digits;  // without the point, trailing zeros removed
    long exponent = 0;
};

Scientific scientificOf(const std::string& text) {
    Scientific parts;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        parts.negative = true;
        ++at;
    }
    const std::size_t e = text.find_first_of("eE", at);
    for (std::size_t i = at; i < std::min(e, text.size()); ++i) {
        if (isDigit(text[i])) parts.digits += text[i];
    }
    while (!parts.digits.empty() && parts.digits.back() == '0') parts.digits.pop_back();
    if (e != std::string::npos) parts.exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
    return parts;
}

// A number text with at most kPlainDigits significant digits, as a whole
// mantissa and a power of ten.
struct Plain {
    bool negative = false;
    unsigned long long mantissa = 0;
    long exponent = 0;
    int digits = 0;  // of the mantissa, leading zeros left out
};

// The plain form of a text that isNumberText accepts; empty when it has too
// many digits.
std::optional<Plain> plainOf(std::string_view text) {
    Plain plain;
    std::size_t at = 0;
    if (text[at] == '+' || text[at] == '-') plain.negative = text[at++] == '-';
    bool fraction = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            fraction = true;
            continue;
        }
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        if (plain.digits > 0 || digit != 0) {
            if (++plain.digits > kPlainDigits) return std::nullopt;
            plain.mantissa = plain.mantissa * 10 + digit;
        }
        if (fraction) --plain.exponent;
    }
    if (at < text.size())
        plain.exponent += std::strtol(std::string(text.substr(at + 1)).c_str(), nullptr, 10);
    return plain;
}

}  // namespace

// 10^n for |n| <= kPowersKept, made once.
const Decimal::Number& Decimal::powerOfTen(int n) {
    static const std::vector<Number> powers = [] {
        std::vector<Number> made;
        for (int k = -kPowersKept; k <= kPowersKept; ++k)
            made.emplace_back(("1e" + std::to_string(k)).c_str());
        return made;
    }();
    return powers[static_cast<std::size_t>(n + kPowersKept)];
}

// Whether the number is whole and below 10^kPlainDigits: then it needs no
// rounding, and its text is that of a long long.
bool Decimal::isPlainWhole(const Number& n) {
    return boost::multiprecision::abs(n) < powerOfTen(kPlainDigits) &&
           boost::multiprecision::trunc(n) == n;
}

Decimal Decimal::whole(long long n) { return Decimal(Number(n)); }

std::optional<Decimal> Decimal::read(std::string_view text) {
    text = textutil::trimmed(text);
    if (!isNumberText(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    // Scientific notation alone would take a huge exponent as infinity.
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos && text.size() - e > 8) return std::nullopt;
    if (const auto plain = plainOf(text)) {
        if (plain->mantissa == 0) return Decimal();
        const long magnitude = plain->exponent + plain->digits - 1;
        if (magnitude > kLargestExponent || magnitude < kSmallestExponent) return std::nullopt;
        if (plain->exponent >= -kPowersKept && plain->exponent <= kPowersKept) {
            Number n(plain->mantissa);
            if (plain->exponent != 0) n *= powerOfTen(static_cast<int>(plain->exponent));
            return Decimal(plain->negative ? -n : n);
        }
    }
    const Result result = rounded(Number(std::string(text)));
    if (!result.ok()) return std::nullopt;
    return result.value;
}

Decimal::Result Decimal::rounded(const Number& n) {
    if (n.is_zero()) return Result{Decimal(), Fault::None};
    if (isPlainWhole(n)) return Result{Decimal(n), Fault::None};
    const std::string text = n.str(kDigits - 1, std::ios_base::scientific);
    const Scientific parts = scientificOf(text);
    if (parts.digits.empty()) return Result{Decimal(), Fault::None};
    if (parts.exponent > kLargestExponent || parts.exponent < kSmallestExponent)
        return Result{Decimal(), Fault::OutOfRange};
    return Result{Decimal(Number(text)), Fault::None};
}

Decimal::Result Decimal::add(const Decimal& a, const Decimal& b) {
    return rounded(a.value + b.value);
}

Decimal::Result Decimal::subtract(const Decimal& a, const Decimal& b) {
    return rounded(a.value - b.value);
}

Decimal::Result Decimal::multiply(const Decimal& a, const Decimal& b) {
    return rounded(a.value * b.value);
}

Decimal::Result Decimal::divide(const Decimal& a, const Decimal& b) {
    if (b.value.is_zero()) return Result{Decimal(), Fault::DivisionByZero};
    return rounded(a.value / b.value);
}

Decimal Decimal::negated() const { return Decimal(-value); }

int Decimal::compare(const Decimal& other) const {
    const int order = value.compare(other.value);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::optional<long long> Decimal::wholeValue() const {
    if (boost::multiprecision::trunc(value) != value) return std::nullopt;
    if (boost::multiprecision::abs(value) > Number(kLargestWhole))
        return value.sign() < 0 ? -kLargestWhole - 1 : kLargestWhole + 1;
    return value.convert_to<long long>();
}

std::string Decimal::text() const {
    if (value.is_zero()) return "0";
    if (const auto shown = plainText()) return *shown;
    const Scientific parts = scientificOf(value.str(kDigits - 1, std::ios_base::scientific));
    if (parts.digits.empty()) return "0";
    std::string out = parts.negative ? "-" : "";
    const long digits = static_cast<long>(parts.digits.size());
    if (parts.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-parts.exponent - 1), '0');
        out += parts.digits;
        return out;
    }
    const long whole = parts.exponent + 1;  // digits before the point
    if (digits <= whole) {
        out += parts.digits;
        out.append(static_cast<std::size_t>(whole - digits), '0');
        return out;
    }
    out += parts.digits.substr(0, static_cast<std::size_t>(whole));
    out += '.';
    out += parts.digits.substr(static_cast<std::size_t>(whole));
    return out;
}

// The text of a number with at most kShownDecimals decimals that scales to
// a plain whole number; empty for any other.
std::optional<std::string> Decimal::plainText() const {
    for (int decimals = 0; decimals <= kShownDecimals; ++decimals) {
        const Number scaled = decimals == 0 ? value : value * powerOfTen(decimals);
        if (!isPlainWhole(scaled)) continue;
        const long long whole = scaled.convert_to<long long>();
        std::string digits = std::to_string(whole < 0 ? -whole : whole);
        if (decimals > 0) {
            if (digits.size() <= static_cast<std::size_t>(decimals))
                digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
        }
        return (whole < 0 ? "-" : "") + digits;
    }
    return std::nullopt;
}

}  // namespace orvreplay
