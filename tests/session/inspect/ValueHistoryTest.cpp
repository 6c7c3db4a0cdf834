// Which console expressions ask for the history of a value.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/inspect/ValueHistory.h"

namespace brisel::debug {
namespace {

// Runs a table of expressions through historyArgument. A call to history, in any letter case,
// yields its argument with surrounding blanks and line breaks trimmed; a longer name, an unclosed
// parenthesis or trailing text yields nullopt.
TEST(ValueHistory, HistoryArgumentReadsTheNameOfAHistoryCall) {
    const struct Case {
        const char* label;
        std::string expression;
        // Blanks alone between the parentheses also count as no name, so the result is nullopt
        // rather than an empty string.
        std::optional<std::string> name;
    } cases[] = {
        {"plain", "history(N)", "N"},
        {"letter case of the call", "HiStOrY(cust:name)", "cust:name"},
        {"blanks around the call and the name", " \thistory(  ITEMS[2] )\t ", "ITEMS[2]"},
        {"line breaks around the name", "history(\r\n N\n)\n", "N"},
        {"no name", "history( )", std::nullopt},
        {"no closing parenthesis", "history(N", std::nullopt},
        {"another call", "historyx(N)", std::nullopt},
        {"a plain name", "N", std::nullopt},
        {"text after the call", "history(N) + 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(historyArgument(c.expression), c.name) << c.label;
}

}  // namespace
}  // namespace brisel::debug
