/*
 * Converts JSON values to C++ fields and throws std::invalid_argument for a bad one. failValue
 * starts its text with a blank, by which prefixMemberPath knows to add no dot when readMember puts
 * the member's name in front.
 */
#include "dap/JsonMapping.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vscode_debug {
namespace mapping {

std::string prefixMemberPath(const std::string& member, const std::string& problem) {
    // Under "source", " must be an object" becomes "source must be an object", but "line is
    // missing" becomes "source.line is missing".
    if (!problem.empty() && (problem.front() == ' ' || problem.front() == '['))
        return member + problem;
    return member + "." + problem;
}

void failValue(const std::string& problem) { throw std::invalid_argument(" " + problem); }

void readValue(const nlohmann::json& value, int& out) {
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_unsigned()) {
        // Tested before the signed case because is_number_integer is true for unsigned numbers
        // too: 18446744073709551615 read as int64 would turn into -1 and pass the range check.
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(kMax)) failValue("is out of the 32-bit integer range");
        out = static_cast<int>(n);
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < kMin || n > kMax) failValue("is out of the 32-bit integer range");
        out = static_cast<int>(n);
    } else if (value.is_number_float()) {
        // Cut first, so 2147483647.9 passes as 2147483647. The negated test below also refuses
        // NaN.
        const double n = std::trunc(value.get<double>());
        // Checked before the cast: converting an out-of-range double is undefined.
        if (!(n >= kMin && n <= kMax)) failValue("is out of the 32-bit integer range");
        out = static_cast<int>(n);
    } else {
        failValue("must be an integer");
    }
}

void readValue(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) failValue("must be a boolean");
    out = value.get<bool>();
}

void readValue(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) failValue("must be a string");
    out = value.get<std::string>();
}

}  // namespace mapping

void readOptionalNonNegative(const nlohmann::json& object, const char* key, int& out) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    // A local takes the number, so out is unchanged when the check fails; -0.5 is cut to 0 and
    // accepted.
    int value = 0;
    mapping::readMember(*it, key, value);
    if (value < 0) throw std::invalid_argument(std::string(key) + " must not be negative");
    out = value;
}

}  // namespace vscode_debug
