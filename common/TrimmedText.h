#pragma once
// Text without the blanks at either end. The blanks are the six that
// isspace names in the "C" locale (space, tab, line feed, vertical tab, form
// feed, carriage return), whatever the process's locale, so a non-ASCII byte
// is never taken for one.

#include <string_view>

namespace textutil {

inline constexpr std::string_view kBlanks = " \t\n\v\f\r";

inline std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view();
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace textutil
