/*
 * Checks that trimming removes ASCII white space from both ends and keeps inner blanks and other
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/TrimmedText.h"

namespace {

// The NUL case passes its length, 3, because a plain C string would end at the NUL.
TEST(TrimmedText, DropsTheSixBlanksAtEitherEndAndNothingElse) {
    const struct Case {
        const char* label;
        std::string in;
        std::string out;
    } cases[] = {
        {"nothing to drop", "a b", "a b"},
        {"spaces and tabs", " \t a b\t ", "a b"},
        {"line breaks and the rest", "\r\n\v\fname\n\r", "name"},
        {"only blanks", " \t\r\n\v\f", ""},
        {"empty", "", ""},
        {"a non-ASCII byte is no blank", "\xA0x\xA0", "\xA0x\xA0"},
        {"a NUL byte is no blank", std::string(" \0 ", 3), std::string("\0", 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(textutil::trimmed(c.in)), c.out) << c.label;
}

}  // namespace
