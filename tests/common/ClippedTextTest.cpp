/*
 * Checks that text over a byte limit is cut without splitting a UTF-8 sequence and is followed by
 * its full length, both as a copy and in place, and that quoted input stays short.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/ClippedText.h"
#include "common/Utf8Text.h"

namespace {

// Limits count bytes: "ab", the euro sign and "cd" make 7, so limit 3 falls inside the sign and
// the cut moves back to 2. Among stray continuation bytes it moves from 5 to 2 and no further.
TEST(ClippedText, CutsAtTheLimitOnAWholeSequenceAndSaysTheWholeLength) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const struct Case {
        const char* label;
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"shorter than the limit", "abc", 5, "abc"},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"one byte over", "abcdef", 5, "abcde \u2026 [6 bytes in all]"},
        {"a sequence across the limit goes whole", "ab" + euro + "cd", 3,
         "ab \u2026 [7 bytes in all]"},
        {"a sequence ending at the limit stays", "ab" + euro + "cd", 5,
         "ab" + euro + " \u2026 [7 bytes in all]"},
        {"a limit of nothing", "abc", 0, " \u2026 [3 bytes in all]"},
        {"stray continuation bytes move the cut back at most three", "a\x80\x80\x80\x80\x80", 5,
         "a\x80 \u2026 [6 bytes in all]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textutil::clippedText(c.in, c.limit), c.out) << c.label;
        std::string inPlace = c.in;
        // The result tells whether anything was cut, so a text of exactly the limit gives false.
        EXPECT_EQ(textutil::clipInPlace(inPlace, c.limit), c.in.size() > c.limit) << c.label;
        EXPECT_EQ(inPlace, c.out) << c.label;
    }
}

TEST(ClippedText, AQuotedInputIsAFewHundredBytesOfValidText) {
    const std::string huge(10'000'000, 'x');
    const std::string quoted = textutil::quotedInput(huge);
    // The 40 spare bytes cover the note, which takes 28 here.
    EXPECT_LT(quoted.size(), textutil::kQuotedInputLimit + 40);
    EXPECT_NE(quoted.find("[10000000 bytes in all]"), std::string::npos);
    const std::string accents(1000, '\xC3');  // lead bytes without their continuation
    EXPECT_LT(textutil::quotedInput(accents).size(), textutil::kQuotedInputLimit + 40);
    std::string euros;
    for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
    EXPECT_TRUE(textutil::isValidUtf8(textutil::quotedInput(euros)));
}

}  // namespace
