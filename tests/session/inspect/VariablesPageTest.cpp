// What a variables request's filter, start and count select, and what is refused.

#include <gtest/gtest.h>

#include <cstdint>

#include "session/inspect/VariablesPage.h"

namespace {

using brisel::debug::VariablesPage;
using Filter = VariablesPage::Filter;

// Turns each row into a VariablesArguments, passes it to variablesPageOf and checks either the
// page returned or the message of the std::invalid_argument thrown. Filter names are matched by
// exact letter case, so "Indexed" is refused like an unknown word.
TEST(VariablesPage, FilterStartAndCountSelectOrAreRefused) {
    struct Case {
        const char* filter;
        int start;
        int count;
        Filter expectedFilter;
        std::size_t expectedStart;
        // SIZE_MAX stands for no limit. A named request drops its own start and count, so 3 and 3
        // become 0 and SIZE_MAX.
        std::size_t expectedCount;
        // Empty for an accepted request. In a refused row the three expected values before it are
        // placeholders that are not compared.
        const char* error;
    } cases[] = {
        {"", 0, 0, Filter::All, 0, SIZE_MAX, ""},
        {"", 5, 7, Filter::All, 5, 7, ""},                // no filter: a page of every child
        {"named", 3, 3, Filter::Named, 0, SIZE_MAX, ""},  // every named child
        {"indexed", 100, 100, Filter::Indexed, 100, 100, ""},
        {"indexed", 40, 0, Filter::Indexed, 40, SIZE_MAX, ""},  // 0: all the rest
        {"indexed", -1, 10, Filter::All, 0, 0, "arguments.start must not be negative"},
        {"indexed", 0, -5, Filter::All, 0, 0, "arguments.count must not be negative"},
        {"", -1, 0, Filter::All, 0, 0, "arguments.start must not be negative"},
        {"Indexed", 0, 0, Filter::All, 0, 0, "arguments.filter must be \"indexed\" or \"named\""},
        {"all", 0, 0, Filter::All, 0, 0, "arguments.filter must be \"indexed\" or \"named\""},
    };
    for (const Case& c : cases) {
        vscode_debug::VariablesArguments arguments;
        arguments.filter = c.filter;
        arguments.start = c.start;
        arguments.count = c.count;
        std::string error;
        VariablesPage page;
        try {
            page = brisel::debug::variablesPageOf(arguments);
        } catch (const std::invalid_argument& e) {
            error = e.what();
        }
        const std::string label =
            std::string(c.filter) + " " + std::to_string(c.start) + " " + std::to_string(c.count);
        EXPECT_EQ(error, c.error) << label;
        // After a throw, page was not assigned, so there is no result to compare.
        if (!error.empty()) continue;
        EXPECT_EQ(page.filter, c.expectedFilter) << label;
        EXPECT_EQ(page.start, c.expectedStart) << label;
        EXPECT_EQ(page.count, c.expectedCount) << label;
    }
}

}  // namespace
