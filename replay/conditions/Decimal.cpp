#include "replay/conditions/Decimal.h"

#include <cctype>
#include <cstdlib>

namespace orvreplay {

namespace {

// Exponents of the largest and the smallest magnitude kept (scientific
// notation, one digit before the point).
constexpr long kLargestExponent = 307;
constexpr long kSmallestExponent = -307;
constexpr long long kLargestWhole = 999999999999999;  // 15 digits

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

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

}  // namespace

Decimal Decimal::whole(long long n) { return Decimal(Number(n)); }

std::optional<Decimal> Decimal::read(std::string_view text) {
    text = trimmed(text);
    if (!isNumberText(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    // Scientific notation alone would take a huge exponent as infinity.
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos && text.size() - e > 8) return std::nullopt;
    const Result result = rounded(Number(std::string(text)));
    if (!result.ok()) return std::nullopt;
    return result.value;
}

Decimal::Result Decimal::rounded(const Number& n) {
    if (n.is_zero()) return Result{Decimal(), Fault::None};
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

}  // namespace orvreplay
