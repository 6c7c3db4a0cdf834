/*
 * Validates a variables request's filter, start and count and converts them to unsigned page
 * bounds.
 */
#include "session/inspect/VariablesPage.h"

#include <cstdint>
#include <stdexcept>

namespace brisel::debug {

VariablesPage variablesPageOf(const vscode_debug::VariablesArguments& arguments) {
    // Must precede the casts below, which would turn -1 into SIZE_MAX.
    if (arguments.start < 0) throw std::invalid_argument("arguments.start must not be negative");
    if (arguments.count < 0) throw std::invalid_argument("arguments.count must not be negative");
    VariablesPage page;
    // Start and count, though checked above, are dropped here: the page keeps 0 and SIZE_MAX.
    if (arguments.filter == "named") {
        page.filter = VariablesPage::Filter::Named;
        return page;
    }
    if (!arguments.filter.empty() && arguments.filter != "indexed") {
        throw std::invalid_argument("arguments.filter must be \"indexed\" or \"named\"");
    }
    if (!arguments.filter.empty()) page.filter = VariablesPage::Filter::Indexed;
    page.start = static_cast<std::size_t>(arguments.start);
    // With SIZE_MAX, start + count can wrap: 5 + SIZE_MAX gives 4.
    page.count = arguments.count == 0 ? SIZE_MAX : static_cast<std::size_t>(arguments.count);
    return page;
}

}  // namespace brisel::debug
