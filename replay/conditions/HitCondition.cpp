// Hit conditions: which counts they take, and the nearest taken count on
// either side of a count, so that a search finds the k-th hit at once.

#include "replay/conditions/HitCondition.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace orvreplay {

namespace {

// No recording has more moments than this; a larger count is a typing slip.
constexpr std::size_t kLargestCount = std::numeric_limits<std::int32_t>::max();

// Offsets count bytes from 0, columns from 1.
std::string columnText(std::size_t offset) { return " at column " + std::to_string(offset + 1); }

}  // namespace

// Reads an optional operator, a whole number and nothing more, with blanks allowed around each. At
// the first fault it sets `problem`, which makes the condition invalid, so it takes no count.
HitCondition HitCondition::parse(std::string_view text) {
    HitCondition hit;
    std::size_t at = 0;
    const auto skipSpaces = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    };
    skipSpaces();
    if (at == text.size()) return hit;
    // The two-character spellings come first: with ">" ahead of ">=", the text ">=5" would match
    // ">" and then fail at the "=".
    static const std::pair<std::string_view, Op> operators[] = {
        {"==", Op::Equal},  {">=", Op::GreaterEqual}, {"<=", Op::LessEqual},
        {">", Op::Greater}, {"<", Op::Less},          {"%", Op::Every},
    };
    // Stands when no operator matches, so "3" means "==3".
    hit.op = Op::Equal;
    for (const auto& [spelling, op] : operators) {
        if (text.compare(at, spelling.size(), spelling) == 0) {
            hit.op = op;
            at += spelling.size();
            break;
        }
    }
    skipSpaces();
    const std::size_t numberAt = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        hit.n = hit.n * 10 + static_cast<std::size_t>(text[at] - '0');
        // Checked at each digit, so n is at most 2147483647 before the next one and cannot
        // overflow a 64-bit size_t however many digits follow.
        if (hit.n > kLargestCount) {
            hit.problem = "Hit condition: the number" + columnText(numberAt) + " is too large";
            return hit;
        }
        ++at;
    }
    // No digit was read, as in ">", "abc" or "-3".
    if (at == numberAt) {
        hit.problem = "Hit condition: a whole number expected" + columnText(at) +
                      " (N, ==N, >N, >=N, <N, <=N or %N)";
        return hit;
    }
    // Keeps n above 0 for Every, which the remainder and divisions by n in the methods below
    // depend on.
    if (hit.op == Op::Every && hit.n == 0) {
        hit.problem =
            "Hit condition: %0 takes no hit: a number from 1 expected" + columnText(numberAt);
        return hit;
    }
    skipSpaces();
    if (at != text.size())
        hit.problem =
            "Hit condition: unexpected '" + std::string(1, text[at]) + "'" + columnText(at);
    return hit;
}

bool HitCondition::accepts(std::size_t count) const {
    // Counts start at 1, so 0 is never a hit, not even for "<5".
    if (!valid() || count == 0) return false;
    switch (op) {
        case Op::Any:
            return true;
        case Op::Equal:
            return count == n;
        case Op::Greater:
            return count > n;
        case Op::GreaterEqual:
            return count >= n;
        case Op::Less:
            return count < n;
        case Op::LessEqual:
            return count <= n;
        case Op::Every:
            return count % n == 0;
    }
    return false;
}

std::size_t HitCondition::firstFrom(std::size_t count) const {
    if (!valid()) return 0;
    // Zero is raised to 1 because it is no count and, as a result, means none: "<5" from 0 must
    // give 1, not 0.
    count = std::max<std::size_t>(count, 1);
    switch (op) {
        case Op::Any:
            return count;
        case Op::Equal:
            return count <= n ? n : 0;
        case Op::Greater:
            // For ">3" from 1 this is max(1, 4) = 4; from 9 it stays 9.
            return std::max(count, n + 1);
        case Op::GreaterEqual:
            return std::max(count, n);
        case Op::Less:
            return count < n ? count : 0;
        case Op::LessEqual:
            return count <= n ? count : 0;
        case Op::Every:
            // Rounds up to a multiple of n: for "%5", 7 gives 11 / 5 * 5 = 10, and 10 stays 10.
            return (count + n - 1) / n * n;
    }
    return 0;
}

// Mirrors firstFrom downwards, where 0 again means none.
std::size_t HitCondition::lastUpTo(std::size_t count) const {
    if (!valid() || count == 0) return 0;
    switch (op) {
        case Op::Any:
            return count;
        case Op::Equal:
            return n <= count ? n : 0;
        case Op::Greater:
            return count > n ? count : 0;
        case Op::GreaterEqual:
            return count >= n ? count : 0;
        case Op::Less:
            // For "<5" up to 9 this is min(9, 4) = 4. With n = 0, n - 1 would wrap to the largest
            // size_t and accept the count itself.
            return n == 0 ? 0 : std::min(count, n - 1);
        case Op::LessEqual:
            return std::min(count, n);
        case Op::Every:
            // Rounds down to a multiple of n: for "%5", 12 gives 10, and 4 gives 0, which is none.
            return count / n * n;
    }
    return 0;
}

}  // namespace orvreplay
